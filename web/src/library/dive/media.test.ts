// The dive's photos and videos on the page: capture times read from movie headers and EXIF, their place on
// the dive's time line, the filmstrip's labels, thumbnails, and the preview preparation after a pick.

import { afterEach, describe, expect, it, vi } from "vitest";
import { firstDifference } from "../../testing/bytes";
import { fileDive, shaA } from "../model/fixtures/dives";
import type { DiveRecord } from "../model";
import type { Snapshot } from "../snapshot";
import {
  acceptedCaptureTime, exifCaptureTime, maxBoxHeaders, movieCaptureTime, photoCaptureTime, type RangeReader, storedCaptureTime,
} from "./captureTime";
import { addMedia, type PreviewSteps, previewTexts } from "./mediaPreviews";
import { blobFromDataUrl, blobFromRanges, largestVideoInMemory } from "./mediaSources";
import { availabilityLabel, captureSeconds, type LogMedia } from "./moments";
import {
  drawThumbnail, placeholderJpeg, thumbnailSize, thumbnailTexts, videoFrameSeconds, videoFrameWaitMs, videoThumbnail,
} from "./thumbnails";

const now = Date.parse("2026-01-01T00:00:00Z");
const macSeconds = (iso: string) => Date.parse(iso) / 1000 + 2_082_844_800;

function be32(value: number): number[] {
  return [(value >>> 24) & 255, (value >>> 16) & 255, (value >>> 8) & 255, value & 255];
}
const ascii = (text: string) => [...text].map((char) => char.charCodeAt(0));
const box = (type: string, body: number[], size = body.length + 8) => [...be32(size), ...ascii(type), ...body];
const mvhd = (seconds: number, version = 0) => box("mvhd", version === 1
  ? [1, 0, 0, 0, ...be32(Math.floor(seconds / 2 ** 32)), ...be32(seconds >>> 0), ...new Array(20).fill(0)]
  : [version, 0, 0, 0, ...be32(seconds), ...new Array(20).fill(0)]);
const ftyp = box("ftyp", ascii("isom0000"));

/** A reader over bytes in memory that remembers the longest read. */
function memoryReader(bytes: number[] | Uint8Array): RangeReader & { longest: number; reads: number } {
  const data = Uint8Array.from(bytes);
  const reader = Object.assign(async (offset: number, length: number) => {
    reader.longest = Math.max(reader.longest, length);
    reader.reads += 1;
    return data.slice(offset, offset + length);
  }, { longest: 0, reads: 0 });
  return reader;
}

describe("the movie header's creation time", () => {
  const at = (iso: string) => ({ local: iso.slice(0, 19), utc: new Date(iso).toISOString() });
  const largeMdat = [...be32(1), ...ascii("mdat"), ...be32(0), ...be32(24), 0, 0, 0, 0, 0, 0, 0, 0];
  it.each([
    ["version 0 inside moov", [...ftyp, ...box("moov", mvhd(macSeconds("2024-06-01T09:05:00Z")))], at("2024-06-01T09:05:00Z")],
    ["version 1's 64-bit value", [...box("moov", mvhd(macSeconds("2025-03-02T10:00:00Z"), 1))], at("2025-03-02T10:00:00Z")],
    ["after a box with a 64-bit size", [...largeMdat, ...box("moov", mvhd(macSeconds("2024-06-01T09:05:00Z")))], at("2024-06-01T09:05:00Z")],
    ["in a moov of size 0, running to the end", box("moov", mvhd(macSeconds("2024-06-01T09:05:00Z")), 0), at("2024-06-01T09:05:00Z")],
    ["after another box inside moov", box("moov", [...box("trak", [1, 2, 3]), ...mvhd(macSeconds("2024-06-01T09:05:00Z"))]), at("2024-06-01T09:05:00Z")],
    ["time 0", box("moov", mvhd(0)), null],
    ["1960", box("moov", mvhd(macSeconds("1960-05-01T00:00:00Z"))), null],
    ["two days ahead", box("moov", mvhd(macSeconds("2026-01-03T00:00:00Z"))), null],
    ["a day ahead", box("moov", mvhd(macSeconds("2026-01-01T23:59:59Z"))), at("2026-01-01T23:59:59Z")],
    ["version 2", box("moov", mvhd(macSeconds("2024-06-01T09:05:00Z"), 2)), null],
    ["a box past its parent", box("moov", [...box("trak", [], 400), ...mvhd(macSeconds("2024-06-01T09:05:00Z"))]), null],
    ["a size below the header", [...box("free", [], 4), ...box("moov", mvhd(macSeconds("2024-06-01T09:05:00Z")))], null],
    ["an mvhd outside moov", mvhd(macSeconds("2024-06-01T09:05:00Z")), null],
    ["no moov", [...ftyp, ...box("mdat", [1, 2, 3, 4])], null],
    ["a file cut inside a header", [...ftyp, 0, 0, 0], null],
  ] as const)("%s", async (_case, bytes, expected) => {
    const read = memoryReader(bytes as readonly number[] as number[]);
    await expect(movieCaptureTime(read, bytes.length, now)).resolves.toEqual(expected);
    expect(read.longest).toBeLessThanOrEqual(40);
  });

  it("reads at most 2,048 box headers, moov's and mvhd's included", async () => {
    const found = box("moov", mvhd(macSeconds("2024-06-01T09:05:00Z")));
    const padded = (count: number) => [...Array.from({ length: count }, () => box("free", [])).flat(), ...found];
    const within = padded(maxBoxHeaders - 2);
    await expect(movieCaptureTime(memoryReader(within), within.length, now)).resolves.not.toBeNull();
    const past = padded(maxBoxHeaders - 1);
    const beyond = memoryReader(past);
    await expect(movieCaptureTime(beyond, past.length, now)).resolves.toBeNull();
    expect(beyond.reads).toBe(maxBoxHeaders);
  });
});

/** A JPEG whose EXIF holds DateTimeOriginal and, when given, OffsetTimeOriginal (big-endian TIFF). */
function exifJpeg(date: string, offset?: string, tail = 0): Uint8Array {
  const be16 = (value: number) => [(value >>> 8) & 255, value & 255];
  const entries: [number, string][] = [[0x9003, `${date}\0`], ...(offset === undefined ? [] : [[0x9011, `${offset}\0`] as [number, string]])];
  const ifd0Offset = 8;
  const exifOffset = ifd0Offset + 2 + 12 + 4;
  let dataOffset = exifOffset + 2 + entries.length * 12 + 4;
  const data: number[] = [];
  const exifEntries = entries.flatMap(([tag, text]) => {
    const entry = [...be16(tag), ...be16(2), ...be32(text.length), ...be32(dataOffset + data.length)];
    data.push(...ascii(text));
    return entry;
  });
  const tiff = [
    ...ascii("MM"), ...be16(42), ...be32(ifd0Offset),
    ...be16(1), ...be16(0x8769), ...be16(4), ...be32(1), ...be32(exifOffset), ...be32(0),
    ...be16(entries.length), ...exifEntries, ...be32(0), ...data,
  ];
  dataOffset = 0;
  const app1 = [...ascii("Exif"), 0, 0, ...tiff];
  return Uint8Array.from([0xff, 0xd8, 0xff, 0xe1, ...be16(app1.length + 2), ...app1, 0xff, 0xd9, ...new Array(tail).fill(0)]);
}

describe("a photo's EXIF capture time", () => {
  it.each([
    ["an offset ahead", "2024:06:01 16:05:00", "+07:00", { local: "2024-06-01T16:05:00", utc: "2024-06-01T09:05:00.000Z" }],
    ["an offset behind", "2024:06:01 01:05:00", "-08:00", { local: "2024-06-01T01:05:00", utc: "2024-06-01T09:05:00.000Z" }],
    ["the largest offset", "2024:06:01 23:59:00", "+14:59", { local: "2024-06-01T23:59:00", utc: "2024-06-01T09:00:00.000Z" }],
    ["fifteen hours ahead", "2024:06:01 09:05:00", "+15:00", { local: "2024-06-01T09:05:00", utc: null }],
    ["minutes out of range", "2024:06:01 09:05:00", "+02:60", { local: "2024-06-01T09:05:00", utc: null }],
    ["no offset", " 2024:06:01 09:05:00 ", undefined, { local: "2024-06-01T09:05:00", utc: null }],
    ["a day that does not exist", "2024:02:30 09:05:00", "+00:00", null],
    ["a blank camera clock", "    :  :     :  :  ", undefined, null],
    ["no date", undefined, "+02:00", null],
  ] as const)("%s", (_case, date, offset, expected) => expect(exifCaptureTime(date, offset)).toEqual(expected));

  it("is read by exifr from the first mebibyte of the file only", async () => {
    const file = exifJpeg("2024:06:01 16:05:00", "+07:00", 2_000_000);
    const read = memoryReader(file);
    await expect(photoCaptureTime(read, file.length)).resolves.toEqual({ local: "2024-06-01T16:05:00", utc: "2024-06-01T09:05:00.000Z" });
    expect(read.longest).toBe(1_048_576);
    const small = exifJpeg("2024:06:01 09:05:00", "+15:00");
    await expect(photoCaptureTime(memoryReader(small), small.length)).resolves.toEqual({ local: "2024-06-01T09:05:00", utc: null });
  });

  it("stores the UTC time when known, else the wall clock, and refuses malformed values", () => {
    expect(storedCaptureTime({ local: "2024-06-01T16:05:00", utc: "2024-06-01T09:05:00.000Z" })).toBe("2024-06-01T09:05:00.000Z");
    expect(storedCaptureTime({ local: "2024-06-01T16:05:00", utc: null })).toBe("2024-06-01T16:05:00");
    expect(storedCaptureTime(null)).toBeNull();
    expect(acceptedCaptureTime({ local: "2024-06-01 16:05:00", utc: null })).toBeNull();
    expect(acceptedCaptureTime({ local: "2024-06-01T16:05:00", utc: "2024-06-01T09:05:00+00:00" })).toBeNull();
  });
});

describe("placement by capture time", () => {
  const dive = fileDive(shaA); // 2,400 s from 2024-06-01T09:00:00Z, local start 09:00:00
  const edited: DiveRecord = { ...dive, manualFields: ["startedAt"] };
  const zoneUnknown: DiveRecord = { ...dive, sourceTimestampOffsetKnown: false };
  const noLocalStart: DiveRecord = { ...dive, sourceStartedAtLocal: undefined };
  const travelled: DiveRecord = { ...dive, sourceStartedAtLocal: "2024-06-01T16:00:00" }; // a camera on local time, UTC+7

  it.each([
    ["a zoned time in the dive", dive, "2024-06-01T09:10:00.000Z", 600],
    ["a wall-clock time from the local start", travelled, "2024-06-01T16:05:00", 300],
    ["a capture before the dive", dive, "2024-06-01T08:59:59.000Z", null],
    ["a capture after the dive", dive, "2024-06-01T09:40:01Z", null],
    ["a wall-clock time once the start was edited", edited, "2024-06-01T09:05:00", null],
    ["a zoned time once the start was edited", edited, "2024-06-01T09:05:00.000Z", 300],
    ["a zoned time when the dive's zone is unknown", zoneUnknown, "2024-06-01T09:05:00.000Z", null],
    ["a wall-clock time when the zone is unknown", zoneUnknown, "2024-06-01T09:05:00", 300],
    ["a wall-clock time without a local start", noLocalStart, "2024-06-01T09:05:00", null],
  ] as const)("%s", (_case, record, capturedAt, seconds) => expect(captureSeconds(capturedAt, record)).toBe(seconds));
});

const medium = (id: string, fields: Partial<LogMedia> = {}): LogMedia => ({
  id, filename: id, mime: "image/jpeg", capturedAt: null, elapsedSeconds: null, thumbnail: "",
  source: { path: `/media/card/${id}`, volumeName: "CARD" }, availability: "available", ...fields,
});

describe("the filmstrip's availability label", () => {
  it.each([
    [medium("a", { source: null, availability: "stored" }), "Stored in this logbook"],
    [medium("b"), "CARD"],
    [medium("c", { availability: "disk-offline" }), "CARD · Disk offline"],
    [medium("d", { availability: "file-missing" }), "CARD · File unavailable"],
  ])("%#: %s", (media, label) => expect(availabilityLabel(media)).toBe(label));
});

describe("thumbnails", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    [2000, 1000, 512, 256], [1000, 2000, 256, 512], [300, 200, 300, 200], [512, 512, 512, 512], [20000, 10, 512, 1], [1, 5000, 1, 512],
  ])("%i × %i is drawn at %i × %i", (width, height, w, h) => expect(thumbnailSize(width, height)).toEqual({ width: w, height: h }));

  it("fills the paper colour under the picture and takes a JPEG at 0.75; without a 2D canvas it fails", () => {
    const calls: unknown[][] = [];
    const context = {
      set fillStyle(value: string) { calls.push(["fillStyle", value]); },
      fillRect: (...args: unknown[]) => calls.push(["fillRect", ...args]),
      drawImage: (_picture: unknown, ...args: unknown[]) => calls.push(["drawImage", ...args]),
    };
    const canvas = (withContext: boolean) => (width: number, height: number) => {
      calls.push(["canvas", width, height]);
      return { getContext: () => (withContext ? context : null), toDataURL: (...args: unknown[]) => (calls.push(["toDataURL", ...args]), "data:image/jpeg;base64,AA==") } as unknown as HTMLCanvasElement;
    };
    expect(drawThumbnail({} as CanvasImageSource, 2000, 1000, canvas(true))).toBe("data:image/jpeg;base64,AA==");
    expect(calls).toEqual([
      ["canvas", 512, 256], ["fillStyle", "#f4efe4"], ["fillRect", 0, 0, 512, 256], ["drawImage", 0, 0, 512, 256], ["toDataURL", "image/jpeg", 0.75],
    ]);
    expect(() => drawThumbnail({} as CanvasImageSource, 10, 10, canvas(false))).toThrow(thumbnailTexts.noCanvas);
  });

  it.each([[30, 1], [5, 0.5], [0, 0], [Number.NaN, 0], [Number.POSITIVE_INFINITY, 0]])(
    "a video of %s s is drawn at %s s", (duration, seconds) => expect(videoFrameSeconds(duration)).toBe(seconds));

  it("gives a video that never produces a frame the placeholder after 15 seconds", async () => {
    vi.useFakeTimers();
    vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
    let thumbnail: string | null = null;
    void videoThumbnail("blob:quorvel://app/clip").then((value) => (thumbnail = value));
    await vi.advanceTimersByTimeAsync(videoFrameWaitMs - 1);
    expect(thumbnail).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(thumbnail).toBe(placeholderJpeg);
    expect(placeholderJpeg.startsWith("data:image/jpeg;base64,/9j/")).toBe(true);
  });
});

describe("media content held by the page", () => {
  it("reads a video into memory a mebibyte at a time, and refuses one over 100 MiB without reading it", async () => {
    const bytes = new Uint8Array(2_500_000).map((_, index) => index % 251);
    const read = memoryReader(bytes);
    const blob = await blobFromRanges(read, bytes.length, "video/webm");
    expect(firstDifference(new Uint8Array(await blob!.arrayBuffer()), bytes)).toBe(-1);
    expect([read.reads, read.longest, blob!.type]).toEqual([3, 1_048_576, "video/webm"]);
    const huge = memoryReader([]);
    await expect(blobFromRanges(huge, largestVideoInMemory + 1, "video/mp4")).resolves.toBeNull();
    expect(huge.reads).toBe(0);
  });

  it("turns a stored data URL into a blob of its type", async () => {
    const blob = blobFromDataUrl("data:image/jpeg;base64,/9j/2Q==");
    expect(blob.type).toBe("image/jpeg");
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual([0xff, 0xd8, 0xff, 0xd9]);
  });
});

describe("adding media and preparing its previews", () => {
  const snapshotAt = (revision: number) => ({ revision }) as Snapshot;
  const jpeg = "data:image/jpeg;base64,/9j/2Q==";

  function steps(media: LogMedia[], overrides: Partial<PreviewSteps> = {}, sizes: Record<string, number> = {}) {
    const log: string[] = [];
    let revision = 2;
    const fake: PreviewSteps = {
      pick: async (snapshot) => (log.push(`pick@${snapshot.revision}`), snapshotAt(revision)),
      load: async (snapshot) => (log.push(`load@${snapshot.revision}`), media),
      preview: async (snapshot, id) => (log.push(`preview ${id}@${snapshot.revision}`), { path: `/media/card/${id}`, size: sizes[id] ?? 1000 }),
      readRange: async (_snapshot, id, offset, length) => (log.push(`range ${id} ${offset}+${length}`), new Uint8Array()),
      cache: async (snapshot, id, thumbnail, capturedAt) => {
        log.push(`cache ${id}@${snapshot.revision} ${thumbnail === jpeg ? "jpeg" : thumbnail === placeholderJpeg ? "placeholder" : thumbnail} ${capturedAt}`);
        return snapshotAt(++revision);
      },
      photo: async () => jpeg,
      video: async () => placeholderJpeg,
      now: () => now,
      ...overrides,
    };
    return { fake, log };
  }

  const run = async (fake: PreviewSteps) => {
    const adopted: number[] = [];
    const progress: (string | null)[] = [];
    const result = await addMedia(snapshotAt(1), "dive", fake, (snapshot) => adopted.push(snapshot.revision), (text) => progress.push(text));
    return { result, adopted, progress };
  };

  it("prepares each new file on the snapshot the previous one left, skipping those that need none", async () => {
    const { fake, log } = steps([
      medium("reef.jpg"),
      medium("stored.jpg", { source: null, availability: "stored" }),
      medium("done.jpg", { thumbnail: jpeg }),
      medium("offline.jpg", { availability: "disk-offline" }),
      medium("gone.jpg", { availability: "file-missing" }),
      medium("clip.webm", { filename: "clip.webm", mime: "video/webm" }),
    ]);
    const { result, adopted, progress } = await run(fake);
    expect(log).toEqual([
      "pick@1", "load@2",
      "preview reef.jpg@2", "range reef.jpg 0+1000", "cache reef.jpg@2 jpeg null",
      "preview clip.webm@3", "cache clip.webm@3 placeholder null",
    ]);
    expect(adopted).toEqual([2, 3, 4]);
    expect(progress).toEqual(["Preparing preview 1 of 2…", "Preparing preview 2 of 2…", null]);
    expect(result).toEqual({ snapshot: snapshotAt(4), failure: null });
  });

  it("names the two of three files it could not draw, keeps going and removes nothing", async () => {
    const { fake, log } = steps([medium("a.jpg"), medium("b.jpg"), medium("c.jpg")], {
      photo: async (preview) => {
        if (preview.path.endsWith("c.jpg")) return jpeg;
        throw new Error(thumbnailTexts.undecodable);
      },
    });
    const { result } = await run(fake);
    expect(result?.failure).toBe("Files are referenced, but previews could not be prepared for: a.jpg, b.jpg. Select those files again to retry.");
    expect(log.filter((line) => line.startsWith("cache"))).toEqual(["cache c.jpg@2 jpeg null"]);
  });

  it("never draws a photo too large for the asset scheme, and reads only its first mebibyte", async () => {
    const drawn: string[] = [];
    const { fake, log } = steps([medium("huge.jpg"), medium("small.jpg")], {
      photo: async (preview) => (drawn.push(preview.path), jpeg),
    }, { "huge.jpg": 200_000_000 });
    const { result } = await run(fake);
    expect(result?.failure).toBe(previewTexts.failed(["huge.jpg"]));
    expect(drawn).toEqual(["/media/card/small.jpg"]);
    expect(log.filter((line) => line.startsWith("range huge"))).toEqual(["range huge.jpg 0+1048576"]);
  });

  it("stores a movie's capture time and lists files whose preview or storing failed", async () => {
    const movie = Uint8Array.from(box("moov", mvhd(macSeconds("2024-06-01T09:05:00Z"))));
    const { fake } = steps([
      medium("dive.mov", { filename: "dive.MOV", mime: "video/quicktime" }),
      medium("locked.jpg"), medium("refused.jpg"),
    ], {
      readRange: async (_snapshot, _id, offset, length) => movie.slice(offset, offset + length),
      preview: async (_snapshot, id) => {
        if (id === "locked.jpg") throw "Connect CARD to open this file.";
        return { path: `/media/card/${id}`, size: movie.length };
      },
    });
    const cached: (string | null)[] = [];
    const cache = fake.cache;
    fake.cache = async (snapshot, id, thumbnail, capturedAt) => {
      if (id === "refused.jpg") throw "Invalid JPEG photo.";
      cached.push(capturedAt);
      return cache(snapshot, id, thumbnail, capturedAt);
    };
    const { result } = await run(fake);
    expect(cached).toEqual(["2024-06-01T09:05:00.000Z"]);
    expect(result?.failure).toBe(previewTexts.failed(["locked.jpg", "refused.jpg"]));
  });

  it("ends at a cancelled pick without another command", async () => {
    const { fake, log } = steps([medium("a.jpg")], { pick: async () => null });
    const { result, adopted } = await run(fake);
    expect([result, adopted, log]).toEqual([null, [], []]);
  });
});
