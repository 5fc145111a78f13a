// Adding files to a dive: the picker attaches them as references, then each new file that can be opened gets
// its capture time and thumbnail, one after another, each stored on the snapshot the previous one left.
// A file that fails keeps its reference; its name is listed once all are done.

import type { Snapshot } from "../snapshot";
import { captureTimeOf, type RangeReader, storedCaptureTime } from "./captureTime";
import type { FilePreview } from "./mediaCommands";
import type { LogMedia } from "./moments";
import { largestDecodedPhoto } from "./thumbnails";

/** The commands and drawings the preparation uses; the page hands in the real ones, tests fakes. */
export interface PreviewSteps {
  pick(snapshot: Snapshot, diveId: string): Promise<Snapshot | null>;
  load(snapshot: Snapshot, diveId: string): Promise<LogMedia[]>;
  preview(snapshot: Snapshot, id: string): Promise<FilePreview>;
  readRange(snapshot: Snapshot, id: string, offset: number, length: number): Promise<Uint8Array>;
  cache(snapshot: Snapshot, id: string, thumbnail: string, capturedAt: string | null): Promise<Snapshot>;
  /** A photo's thumbnail from its granted file. */
  photo(preview: FilePreview): Promise<string>;
  /** A video's thumbnail (the placeholder when it gives no frame). */
  video(preview: FilePreview, media: LogMedia, read: RangeReader): Promise<string>;
  now(): number;
}

export const previewTexts = {
  progress: (position: number, count: number) => `Preparing preview ${position} of ${count}…`,
  failed: (names: readonly string[]) =>
    `Files are referenced, but previews could not be prepared for: ${names.join(", ")}. Select those files again to retry.`,
  photoTooLarge: "This photo is too large to preview.",
} as const;

/** The attachments that still need a preview: referenced, without a thumbnail, and on a disk that is there. */
export function needingPreview(media: readonly LogMedia[]): LogMedia[] {
  return media.filter((item) => item.source !== null && item.thumbnail === "" &&
    item.availability !== "disk-offline" && item.availability !== "file-missing");
}

export interface AddResult {
  snapshot: Snapshot;
  /** The failure sentence, or null when every preview was stored. */
  failure: string | null;
}

async function thumbnailOf(steps: PreviewSteps, media: LogMedia, preview: FilePreview, read: RangeReader): Promise<string> {
  if (media.mime.startsWith("video/")) return steps.video(preview, media, read);
  // Larger photos come from the asset scheme cut short; their size is known before any byte is read.
  if (preview.size > largestDecodedPhoto) throw new Error(previewTexts.photoTooLarge);
  return steps.photo(preview);
}

/**
 * Prepares the previews of the dive's new files. Every answered snapshot is adopted at once, so a later
 * failure never leaves the page on a stale revision.
 */
export async function preparePreviews(
  snapshot: Snapshot, diveId: string, steps: PreviewSteps, adopt: (snapshot: Snapshot) => void,
  progress: (text: string | null) => void,
): Promise<AddResult> {
  let current = snapshot;
  const pending = needingPreview(await steps.load(current, diveId));
  const failed: string[] = [];
  try {
    for (const [index, media] of pending.entries()) {
      progress(previewTexts.progress(index + 1, pending.length));
      try {
        const preview = await steps.preview(current, media.id);
        const held = current;
        const read: RangeReader = (offset, length) => steps.readRange(held, media.id, offset, length);
        const captured = await captureTimeOf(media.filename, media.mime, read, preview.size, steps.now());
        const thumbnail = await thumbnailOf(steps, media, preview, read);
        current = await steps.cache(current, media.id, thumbnail, storedCaptureTime(captured));
        adopt(current);
      } catch {
        failed.push(media.filename);
      }
    }
  } finally {
    progress(null);
  }
  return { snapshot: current, failure: failed.length > 0 ? previewTexts.failed(failed) : null };
}

/** "+ Add media": the picker, then the previews; null when the diver chose nothing. */
export async function addMedia(
  snapshot: Snapshot, diveId: string, steps: PreviewSteps, adopt: (snapshot: Snapshot) => void,
  progress: (text: string | null) => void,
): Promise<AddResult | null> {
  const picked = await steps.pick(snapshot, diveId);
  if (picked === null) return null;
  adopt(picked);
  return preparePreviews(picked, diveId, steps, adopt, progress);
}
