// Where the page gets a medium's content to show or draw: a referenced photo from the asset scheme, a
// referenced video from the shell's media origin (or, without one, from its bytes read into memory), and a
// stored medium from its data URL, each as an address the caller lets go of when done.

import type { Snapshot } from "../snapshot";
import type { RangeReader } from "./captureTime";
import { assetUrl, bytesOf, type FilePreview, mediaUrl, previewLogMedia, readLogMediaRange, readStoredMedia } from "./mediaCommands";
import type { LogMedia } from "./moments";

/** An address to load, and what lets go of it. */
export interface MediaAddress {
  url: string;
  release(): void;
}

const keep = (url: string): MediaAddress => ({ url, release: () => {} });
const owned = (blob: Blob): MediaAddress => {
  const url = URL.createObjectURL(blob);
  return { url, release: () => URL.revokeObjectURL(url) };
};

export const rangePiece = 1_048_576;
// The most the page holds of a video it reads into memory: the bound of a whole read.
export const largestVideoInMemory = 100 * 1024 * 1024;

export const sourceTexts = {
  videoTooLarge: "This video is too large to play here. The reference remains in your log.",
} as const;

/** A file's bytes read a mebibyte at a time into one blob; null when it is larger than the page may hold. */
export async function blobFromRanges(read: RangeReader, size: number, type: string): Promise<Blob | null> {
  if (size > largestVideoInMemory) return null;
  const parts: Uint8Array<ArrayBuffer>[] = [];
  for (let offset = 0; offset < size;) {
    const part = await read(offset, Math.min(rangePiece, size - offset));
    if (part.length === 0) break;
    parts.push(part as Uint8Array<ArrayBuffer>);
    offset += part.length;
  }
  return new Blob(parts, { type });
}

/** The address a media element plays a granted video from. */
export async function videoAddress(preview: FilePreview, mime: string, read: RangeReader): Promise<MediaAddress> {
  const served = mediaUrl(preview.path);
  if (served) return keep(served);
  const blob = await blobFromRanges(read, preview.size, mime);
  if (!blob) throw new Error(sourceTexts.videoTooLarge);
  return owned(blob);
}

/** A data URL's bytes as a blob, without fetching it (the page may fetch nothing). */
export function blobFromDataUrl(dataUrl: string): Blob {
  const comma = dataUrl.indexOf(",");
  const head = dataUrl.slice(5, comma);
  const type = head.split(";")[0] ?? "";
  const body = dataUrl.slice(comma + 1);
  const bytes = head.endsWith(";base64") ? bytesOf(atob(body)) : new TextEncoder().encode(decodeURIComponent(body));
  return new Blob([bytes], { type });
}

/**
 * Opens an attachment for the moment dialog: a referenced photo through its asset address, a referenced
 * video through the media origin, a stored one read whole and shown from memory.
 */
export async function openAddress(snapshot: Snapshot, media: LogMedia): Promise<MediaAddress | null> {
  if (media.source === null) {
    const dataUrl = await readStoredMedia(snapshot, media.id);
    return dataUrl ? owned(blobFromDataUrl(dataUrl)) : null;
  }
  const preview = await previewLogMedia(snapshot, media.id);
  if (!media.mime.startsWith("video/")) return keep(assetUrl(preview.path));
  return videoAddress(preview, media.mime, (offset, length) => readLogMediaRange(snapshot, media.id, offset, length));
}
