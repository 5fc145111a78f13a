// @vitest-environment node
import { describe, expect, it } from "vitest";
import { fileDive, fileRecording, shaA } from "./fixtures/dives";
import { outcome } from "./fixtures/edit";
import { checkRetainedRecordings } from "./retainedRecordings";
import type { Cylinder, DiveRecord, ProfileDocument, Recording } from "./types";

const flat = (samples: number, depth: number): ProfileDocument =>
  ({ schemaVersion: 1, columns: ["elapsedSeconds", "depthM"], samples: Array.from({ length: samples }, (_, t) => [t, depth]), events: [] });
const device = (model: string) => ({ id: `dc-${model}`, maker: "Abyss", model });
const retaining = (recordings: Recording[], cylinders: Cylinder[] = []): DiveRecord =>
  ({ ...fileDive(shaA, { profile: null, cylinders }), profile: recordings[0]?.profile ?? null, recordings, primaryRecordingId: recordings[0]?.id });

describe("checkRetainedRecordings", () => {
  it("returns every recording's checked profile, under its id", () => {
    const checked = checkRetainedRecordings(retaining([fileRecording(shaA, 0, flat(3, 5)), fileRecording(shaA, 1, null)]));
    expect([...checked.keys()]).toEqual([`file-${"a".repeat(20)}-0`]);
    expect(checked.get(`file-${"a".repeat(20)}-0`)?.summary.maxDepthM).toBe(5);
  });

  it("refuses a 33rd recording with the count", () => {
    const recordings = Array.from({ length: 33 }, (_, n) => fileRecording(shaA, n, null));
    expect(outcome(() => checkRetainedRecordings(retaining(recordings))))
      .toBe("Error: This dive would retain 33 recordings; the limit is 32. Keep these logs separate to preserve all originals.");
    expect(outcome(() => checkRetainedRecordings(retaining(recordings.slice(0, 32))))).toBe("passes");
  });

  it.each([
    ["the same table from one maker and model counts once", "One", "passes"],
    ["the same table from another model counts twice", "Two",
      "Error: This dive would store at least 120,000 profile samples; the limit is 100,000. Keep these logs separate to preserve all measurements."],
  ])("%s against the sample limit", (_case, secondModel, expected) => {
    const recordings = [
      fileRecording(shaA, 0, flat(60_000, 10), { source: "device", device: device("One") }),
      fileRecording(shaA, 1, flat(60_000, 10), { source: "device", device: device(secondModel) }),
    ];
    expect(outcome(() => checkRetainedRecordings(retaining(recordings)))).toBe(expected);
  });

  // Three tables of 11,000 rows of 41 long decimals: under the sample limit, over 24 MiB only with the third.
  it("refuses more than 24 MiB of canonical profile text over the distinct profiles", { timeout: 60_000 }, () => {
    const cylinders = Array.from({ length: 32 }, (_, n): Cylinder => ({ id: `c${n}`, gas: { o2Fraction: 0.21, heFraction: 0 } }));
    const fixed = ["temperatureC", "decoStopDepthM", "ppo2Bar", "ppo2Bar:1", "ppo2Bar:2", "ppo2Bar:3", "setpointBar"];
    const columns = ["elapsedSeconds", "depthM", ...fixed, ...cylinders.map((cylinder) => `pressureBar:${cylinder.id}`)];
    const wide = (depth: number): ProfileDocument => ({
      schemaVersion: 1, columns, events: [],
      samples: Array.from({ length: 11_000 }, (_, t) => [t, depth, 20.123456789012345, 3.1234567890123456, ...Array(5).fill(1.2345678901234567),
        ...cylinders.map(() => 123.45678901234567)]),
    });
    const recordings = [10.123456789012345, 11.123456789012345, 12.123456789012345].map((depth, n) => fileRecording(shaA, n, wide(depth)));
    expect(outcome(() => checkRetainedRecordings(retaining(recordings, cylinders))))
      .toBe("Error: This dive's profiles would use at least 24.1 MiB; the limit is 24 MiB. Keep these logs separate to preserve all measurements.");
  });
});
