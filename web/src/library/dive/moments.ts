// The media attached to a dive as the page shows them: moments placed on the dive's time line, the one the
// profile cursor is nearest to, and the texts that say where a medium's original is.

import type { DiveRecord } from "../model";

export type Availability = "stored" | "available" | "disk-offline" | "file-missing";

/** One attachment as `load_log_media` answers it. */
export interface LogMedia {
  id: string;
  filename: string;
  mime: string;
  capturedAt: string | null;
  elapsedSeconds: number | null;
  thumbnail: string;
  source: { path: string; volumeName: string } | null;
  availability: Availability;
}

export interface Moment {
  id: string;
  thumbnail: string;
  caption: string;
  video: boolean;
  /** Seconds into the dive, or null when the moment is not linked. */
  seconds: number | null;
  media: LogMedia;
}

const isText = (value: unknown): value is string => typeof value === "string";
const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;
const availabilities: readonly unknown[] = ["stored", "available", "disk-offline", "file-missing"];

function readOne(entry: unknown): LogMedia | null {
  if (!isObject(entry) || !isText(entry.id) || !isText(entry.filename) || !isText(entry.mime)) return null;
  const source = isObject(entry.source) && isText(entry.source.path) && isText(entry.source.volumeName)
    ? { path: entry.source.path, volumeName: entry.source.volumeName } : null;
  return {
    id: entry.id, filename: entry.filename, mime: entry.mime,
    capturedAt: isText(entry.capturedAt) ? entry.capturedAt : null,
    elapsedSeconds: typeof entry.elapsedSeconds === "number" && Number.isFinite(entry.elapsedSeconds) ? entry.elapsedSeconds : null,
    thumbnail: isText(entry.thumbnail) ? entry.thumbnail : "",
    source,
    availability: source === null ? "stored"
      : availabilities.includes(entry.availability) && entry.availability !== "stored" ? (entry.availability as Availability) : "available",
  };
}

/** The attachments of an answer; entries without an id, a file name or a type are left out. */
export function readLogMedia(answer: unknown): LogMedia[] {
  return Array.isArray(answer) ? answer.flatMap((entry) => readOne(entry) ?? []) : [];
}

const zonePattern = /(Z|[+-]\d{2}:?\d{2})$/i;
// A wall-clock text (a local start, or a capture time without zone) read as if it were UTC.
const wallClockMs = (text: string) => Date.parse(`${text.slice(0, 19)}Z`);

/**
 * Where a capture time falls on the dive's time line, in seconds, or null outside the dive. A capture time
 * without a zone (as cameras write it) counts from the dive's local start, which only the source's own start
 * gives: not when the diver edited the start. One with a zone counts from the start instant, when the
 * dive's zone is known.
 */
export function captureSeconds(capturedAt: string, record: DiveRecord): number | null {
  let elapsedMs: number;
  if (zonePattern.test(capturedAt)) {
    if (record.sourceTimestampOffsetKnown === false) return null;
    elapsedMs = Date.parse(capturedAt) - Date.parse(record.sidecar.dive.startedAt);
  } else {
    const localStart = record.sourceStartedAtLocal;
    if (!localStart || record.manualFields?.includes("startedAt")) return null;
    elapsedMs = wallClockMs(capturedAt) - wallClockMs(localStart);
  }
  const seconds = elapsedMs / 1000;
  return Number.isFinite(seconds) && seconds >= 0 && seconds <= record.sidecar.dive.durationSeconds ? seconds : null;
}

function linkedSeconds(media: LogMedia, record: DiveRecord): number | null {
  const duration = record.sidecar.dive.durationSeconds;
  if (media.elapsedSeconds !== null) {
    return media.elapsedSeconds >= 0 && media.elapsedSeconds <= duration ? media.elapsedSeconds : null;
  }
  return media.capturedAt === null ? null : captureSeconds(media.capturedAt, record);
}

/** The dive's moments ordered by their seconds, unlinked ones last, each group keeping the answer's order. */
export function momentsOf(media: readonly LogMedia[], record: DiveRecord): Moment[] {
  const moments = media.map((item) => ({
    id: item.id, thumbnail: item.thumbnail, caption: item.filename, video: item.mime.startsWith("video/"),
    seconds: linkedSeconds(item, record), media: item,
  }));
  const key = (moment: Moment) => moment.seconds ?? Number.POSITIVE_INFINITY;
  return moments.sort((a, b) => (key(a) === key(b) ? 0 : key(a) < key(b) ? -1 : 1));
}

/** The linked moment nearest to the cursor (the first of equals), or null when none is linked. */
export function nearestMoment(moments: readonly Moment[], cursor: number): Moment | null {
  let best: Moment | null = null;
  for (const moment of moments) {
    if (moment.seconds === null) continue;
    if (best === null || Math.abs(moment.seconds - cursor) < Math.abs(best.seconds! - cursor)) best = moment;
  }
  return best;
}

// Cameras write ".JPG" as often as ".jpg": the ending is compared without regard to case.
const imageEnding = /\.(jpe?g|png|webp)$/i;

/** Whether a file name names an image that photo sharing can take. */
export function isImageFile(filename: string): boolean {
  return imageEnding.test(filename);
}

/** The filmstrip's line on where a medium is kept, and whether its original can be reached now. */
export function availabilityLabel(media: LogMedia): string {
  if (media.source === null) return "Stored in this logbook";
  if (media.availability === "disk-offline") return `${media.source.volumeName} · Disk offline`;
  if (media.availability === "file-missing") return `${media.source.volumeName} · File unavailable`;
  return media.source.volumeName;
}

/** Where the original is, or why it cannot be opened. */
export function locationText(media: LogMedia): string {
  if (media.availability === "disk-offline" && media.source) return `Connect ${media.source.volumeName} to view the original.`;
  if (media.availability === "file-missing") return "The original file is unavailable at this path.";
  return media.source ? media.source.volumeName : "Saved in this logbook";
}

