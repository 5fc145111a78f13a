// When a photo or video was taken, read from the few bytes of the file that say so: the movie header of an
// MP4 or MOV, walked box by box in small reads, or a photo's EXIF date and offset from the first mebibyte.
// Nothing here opens a file; the caller hands in a reader of byte ranges.

/** A capture time: the camera's wall clock, and the instant in UTC when the file says its zone. */
export interface CaptureTime {
  local: string;
  utc: string | null;
}

/** Reads up to `length` bytes at `offset`; fewer at the end of the file. */
export type RangeReader = (offset: number, length: number) => Promise<Uint8Array>;

const localForm = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}$/;
const utcForm = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,3})?Z$/;

// Date.parse rolls 2024-02-30 over into March; a real date reads back as itself.
const realLocal = (text: string) =>
  localForm.test(text) && new Date(Date.parse(`${text}Z`)).toISOString().slice(0, 19) === text;

/** The value kept only when both parts have their form and the local part names a real date and time. */
export function acceptedCaptureTime(value: CaptureTime | null): CaptureTime | null {
  if (!value || !realLocal(value.local)) return null;
  if (value.utc !== null && !(utcForm.test(value.utc) && Number.isFinite(Date.parse(value.utc)))) return null;
  return value;
}

/** What the library keeps: the UTC instant when known, else the wall clock, else nothing. */
export function storedCaptureTime(value: CaptureTime | null): string | null {
  const accepted = acceptedCaptureTime(value);
  return accepted ? (accepted.utc ?? accepted.local) : null;
}

// Movie headers count seconds from 1904-01-01.
const macEpochSeconds = 2_082_844_800;
const dayMs = 86_400_000;
export const maxBoxHeaders = 2048;
const headerRead = 16;
const mvhdRead = 12;

const be32 = (bytes: Uint8Array, at: number) =>
  ((bytes[at]! << 24) >>> 0) + (bytes[at + 1]! << 16) + (bytes[at + 2]! << 8) + bytes[at + 3]!;
const fourCc = (bytes: Uint8Array, at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));

/** The creation time in the movie header, as seconds since 1904; null when the file has none to trust. */
async function mvhdCreation(read: RangeReader, size: number): Promise<number | null> {
  let position = 0;
  let end = size;
  let insideMovie = false;
  for (let headers = 0; headers < maxBoxHeaders && position + 8 <= end; headers += 1) {
    const header = await read(position, Math.min(headerRead, end - position));
    if (header.length < 8) return null;
    let boxSize = be32(header, 0);
    const type = fourCc(header, 4);
    let headerLength = 8;
    if (boxSize === 1) {
      if (header.length < 16) return null;
      boxSize = be32(header, 8) * 2 ** 32 + be32(header, 12);
      headerLength = 16;
    } else if (boxSize === 0) {
      boxSize = end - position;
    }
    if (boxSize < headerLength || position + boxSize > end) return null;
    if (!insideMovie && type === "moov") {
      insideMovie = true;
      end = position + boxSize;
      position += headerLength;
      continue;
    }
    if (insideMovie && type === "mvhd") {
      const body = await read(position + headerLength, Math.min(mvhdRead, boxSize - headerLength));
      const version = body[0];
      if (version === 0 && body.length >= 8) return be32(body, 4);
      if (version === 1 && body.length >= 12) return be32(body, 4) * 2 ** 32 + be32(body, 8);
      return null;
    }
    position += boxSize;
  }
  return null;
}

/** The movie header's creation time of an MP4 or MOV, trusted only from 1970 to a day past `nowMs`. */
export async function movieCaptureTime(read: RangeReader, size: number, nowMs: number): Promise<CaptureTime | null> {
  const value = await mvhdCreation(read, size);
  if (value === null || value === 0) return null;
  const ms = (value - macEpochSeconds) * 1000;
  if (ms < 0 || ms > nowMs + dayMs) return null;
  const utc = new Date(ms).toISOString();
  return acceptedCaptureTime({ local: utc.slice(0, 19), utc });
}

const exifDate = /^(\d{4}):(\d{2}):(\d{2}) (\d{2}:\d{2}:\d{2})/;
const exifOffset = /^([+-])(\d{2}):(\d{2})$/;

/** EXIF DateTimeOriginal with OffsetTimeOriginal; an offset outside ±14:59 leaves the instant unknown. */
export function exifCaptureTime(date: unknown, offset: unknown): CaptureTime | null {
  if (typeof date !== "string") return null;
  const parts = exifDate.exec(date.trim().slice(0, 19));
  if (!parts) return null;
  const local = `${parts[1]}-${parts[2]}-${parts[3]}T${parts[4]}`;
  if (!realLocal(local)) return null;
  const zone = typeof offset === "string" ? exifOffset.exec(offset.trim()) : null;
  const hours = Number(zone?.[2]);
  const minutes = Number(zone?.[3]);
  if (!zone || hours > 14 || minutes > 59) return { local, utc: null };
  const sign = zone[1] === "-" ? -1 : 1;
  const utc = new Date(Date.parse(`${local}Z`) - sign * (hours * 60 + minutes) * 60_000).toISOString();
  return acceptedCaptureTime({ local, utc });
}

export const exifReadBytes = 1_048_576;

/** A photo's capture time from its EXIF, read from the first mebibyte of the file (or all of a smaller one). */
export async function photoCaptureTime(read: RangeReader, size: number): Promise<CaptureTime | null> {
  const head = await read(0, Math.min(size, exifReadBytes));
  // The EXIF reader is read the first time a photo is: a start that meets no photo does without it.
  const { default: exifr } = await import("exifr");
  const tags = (await exifr.parse(head, {
    pick: ["DateTimeOriginal", "OffsetTimeOriginal"], reviveValues: false, translateValues: false,
  })) as Record<string, unknown> | undefined;
  return tags ? exifCaptureTime(tags.DateTimeOriginal, tags.OffsetTimeOriginal) : null;
}

const movieEnding = /\.(mp4|mov)$/i;

/** The capture time of an attachment by its name and type; any failure to read one leaves it unknown. */
export async function captureTimeOf(
  filename: string, mime: string, read: RangeReader, size: number, nowMs: number,
): Promise<CaptureTime | null> {
  try {
    if (movieEnding.test(filename)) return await movieCaptureTime(read, size, nowMs);
    if (mime.startsWith("image/")) return await photoCaptureTime(read, size);
  } catch {
    // An unreadable header only costs the capture time.
  }
  return null;
}
