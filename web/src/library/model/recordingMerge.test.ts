// @vitest-environment node
import { describe, expect, it } from "vitest";
import { isIndependentMerge, isPressureComplete } from "./recordingMerge";
import type { DiveRecord, ProfileDocument, Recording } from "./types";

const line = (depth: number): ProfileDocument => ({ schemaVersion: 1, columns: ["elapsedSeconds", "depthM"], samples: [[0, 0], [60, depth]], events: [] });
const recording = (sourceKey: string, source: Recording["source"] = "file", depth = 10): Recording =>
  ({ id: sourceKey, sourceKey, source, importedAt: "2024-05-03T08:00:00.000Z", profile: line(depth) });
const dive = (fields: Partial<DiveRecord> = {}) =>
  ({ id: "d", importKey: "k1", sidecar: { dive: { startedAt: "2024-05-01T09:30:00Z" } }, profile: line(10), ...fields }) as unknown as DiveRecord;
/** A copy whose start is `seconds` later; its profile, like the stored one, has one sample a minute. */
const later = (seconds: number) => dive({ sidecar: { dive: { startedAt: new Date(Date.parse("2024-05-01T09:30:00Z") + seconds * 1000).toISOString() } } as never });

describe("isIndependentMerge", () => {
  it.each([
    ["two file copies", dive(), dive(), [recording("k2")], false],
    ["a recorded summary on the stored side", dive({ sidecar: { recordedSummary: { durationSeconds: 60, maxDepthM: 10 } } as never }), dive(), [recording("k2")], true],
    ["stored recordings from two sources", dive({ recordings: [recording("k1"), recording("k3")] }), dive(), [recording("k2")], true],
    ["a device recording arriving", dive(), dive(), [recording("k2", "device")], true],
    ["a sample deeper than 350 m", dive(), dive(), [recording("k2", "file", 351)], true],
    ["a sample at 350 m", dive(), dive(), [recording("k2", "file", 350)], false],
    ["a copy starting one sample interval later", dive(), later(60), [recording("k2")], false],
    ["a copy starting one sample interval earlier", dive(), later(-60), [recording("k2")], false],
    ["a copy starting more than one sample interval later", dive(), later(61), [recording("k2")], true],
  ])("%s: %s", (_case, existing, incoming, recordings, independent) => {
    expect(isIndependentMerge(existing, incoming, recordings)).toBe(independent);
  });
});

describe("isPressureComplete", () => {
  const profile = (columns: string[], samples: (number | null)[][]): ProfileDocument => ({ schemaVersion: 1, columns, samples, events: [] });
  const stored = profile(["elapsedSeconds", "depthM", "pressureBar:c1"], [[0, 0, 200], [30, 5, null], [60, 10, 150]]);

  it.each([
    ["every stored pressure among the incoming ones", [[0, 0, 180, 200], [30, 5, 175, 190], [60, 10, 150, 170]], true],
    ["a stored pressure the earlier incoming pressures do not hold", [[0, 0, 180, 200], [30, 5, 175, 190], [60, 10, null, null]], false],
    ["a stored pressure that no incoming one matches", [[0, 0, 180, 201], [30, 5, 175, 190], [60, 10, 150, 170]], false],
    ["a depth that differs", [[0, 0, 180, 200], [30, 6, 175, 190], [60, 10, 150, 170]], false],
  ])("%s", (_case, samples, complete) => {
    expect(isPressureComplete(stored, profile(["elapsedSeconds", "depthM", "pressureBar:c1", "pressureBar:c2"], samples))).toBe(complete);
  });

  it("accepts a pressure carried from the last earlier sample that had any", () => {
    const sparse = profile(["elapsedSeconds", "depthM", "pressureBar:c1"], [[0, 0, 200], [30, 5, 200], [60, 10, null]]);
    const incoming = profile(["elapsedSeconds", "depthM", "pressureBar:c1", "pressureBar:c2"], [[0, 0, 180, 200], [30, 5, null, null], [60, 10, 150, 170]]);
    expect(isPressureComplete(sparse, incoming)).toBe(true);
  });
});
