// @vitest-environment node
import { describe, expect, it } from "vitest";
import { computedIdentity } from "./identity";
import sidecar from "./fixtures/sidecar.json";
import { outcome } from "./fixtures/edit";
import { identityRecording, primaryProfile, primaryRecording, setRecordings } from "./recordings";
import { identityDrift, mergeReimport, recomputeIdentity, reconcileRecords, restoreLocalStart } from "./reimport";
import type { DiveRecord, ProfileDocument, Recording } from "./types";

const line = (depth: number): ProfileDocument => ({ schemaVersion: 1, columns: ["elapsedSeconds", "depthM"], samples: [[0, 0], [3000, depth]], events: [] });
const recording = (id: string, sourceKey: string, profile: ProfileDocument | null = line(24.5)): Recording =>
  ({ id, sourceKey, source: "file", importedAt: "2024-05-03T08:00:00.000Z", profile });
const base = {
  id: "d1", importKey: "k1", sourceFileName: "a.uddf", importedAt: "2024-05-03T08:00:00.000Z",
  sidecar: { ...sidecar, summaryCorrections: undefined, recordedSummary: undefined }, profile: null,
} as unknown as DiveRecord;
const withRecordings = (record: DiveRecord, recordings: Recording[]) => setRecordings(record, recordings, undefined);

describe("recordings of a record", () => {
  const record = { ...base, recordings: [recording("r1", "k0"), recording("r2", "k1", line(10))], primaryRecordingId: "r2" };

  it("finds the primary, the identity recording and the primary profile", () => {
    expect(primaryRecording(record)?.id).toBe("r2");
    expect(primaryRecording({ ...record, primaryRecordingId: "gone" })?.id).toBe("r1");
    expect(identityRecording(record)?.id).toBe("r2");
    expect(identityRecording({ ...record, identityRecordingId: "r1" })?.id).toBe("r1");
    expect(identityRecording({ ...record, identityRecordingId: "gone" })).toBeNull();
    expect(primaryProfile(record)).toEqual(line(10));
    expect(primaryProfile({ ...base, profile: line(3) })).toEqual(line(3));
  });

  it("sets recordings: profile follows the primary, the identity is kept or found by source", () => {
    const set = setRecordings({ ...base, identityRecordingId: "x" }, [recording("a", "k0", line(5)), recording("b", "k1", line(6))], "b");
    expect(set).toMatchObject({ primaryRecordingId: "b", profile: line(6), identityRecordingId: "b" });
    const none = setRecordings({ ...record, identityRecordingId: "r1" }, [], "r1");
    expect(none.profile).toBeNull();
    expect(["recordings", "primaryRecordingId", "identityRecordingId"].filter((key) => key in none)).toEqual([]);
    const unrelated = setRecordings(base, [recording("a", "other")], undefined);
    expect("identityRecordingId" in unrelated).toBe(false);
  });

  it("cuts a renamed id at a code-point boundary so it stays valid text", () => {
    const id = `${"a".repeat(155)}\u{1F600}`; // the emoji's high surrogate is unit 156
    const listed = setRecordings(base, [recording(id, "k1"), recording(id, "k1")], undefined).recordings!;
    expect(listed[1]!.id).toBe(`${"a".repeat(155)}:2`);
    expect(() => encodeURIComponent(listed[1]!.id)).not.toThrow(); // throws on a lone surrogate
  });
});

describe("mergeReimport", () => {
  const stored = withRecordings(base, [recording("r1", "k1")]);
  const incoming = (recordings: Recording[], fields: Partial<DiveRecord> = {}) =>
    withRecordings({ ...base, sourceIdentity: computedIdentity(base), ...fields }, recordings);

  it("returns the stored record when the incoming one has neither identity nor sync", () => {
    expect(mergeReimport({ ...base }, stored)).toBe(stored);
  });

  it("adds nothing for the same source and profile, and an :original-2 copy for a stored id with another profile", () => {
    expect(mergeReimport(incoming([recording("r1", "k1")]), stored).recordings!.map((r) => r.id)).toEqual(["r1"]);
    const merged = mergeReimport(incoming([recording("r1", "k1", line(30))]), stored);
    expect(merged.recordings!.map((r) => r.id)).toEqual(["r1", "r1:original-2"]);
    expect(merged.identityRecordingId).toBe("r1:original-2");
    expect(merged.primaryRecordingId).toBe("r1");
  });

  it("cuts an :original- id at a code-point boundary", () => {
    const id = `${"a".repeat(139)}\u{1F600}`; // the emoji's high surrogate is unit 140
    const storedLong = withRecordings(base, [recording(id, "k1")]);
    const merged = mergeReimport(incoming([recording(id, "k1", line(30))]), storedLong);
    expect(merged.recordings!.map((r) => r.id)).toEqual([id, `${"a".repeat(139)}:original-2`]);
  });

  it("refuses a 33rd recording", () => {
    const full = withRecordings(base, Array.from({ length: 32 }, (_, i) => recording(`r${i}`, `k${i}`)));
    expect(outcome(() => mergeReimport(incoming([recording("new", "k99")]), full)))
      .toBe("Error: This dive already has 32 recordings. Its original recording must be kept before importing another.");
  });

  it.each([
    ["site", { site: { name: "Elsewhere", sharePosition: false } }, (r: DiveRecord) => r.sidecar.site?.name, "Blue Hole"],
    ["mode", { dive: { ...base.sidecar.dive, mode: "ccr" } }, (r: DiveRecord) => r.sidecar.dive.mode, "open-circuit"],
    ["startedAt", { dive: { ...base.sidecar.dive, startedAt: "2024-05-01T10:30:00+02:00" } }, (r: DiveRecord) => r.sidecar.dive.startedAt, "2024-05-01T09:30:00+02:00"],
  ] as const)("never changes a manual %s", (field, sidecarChanges, read, kept) => {
    const arriving = incoming([recording("r1", "k1")], { sidecar: { ...base.sidecar, ...sidecarChanges } as never, sourceStartedAtLocal: "2024-05-01T10:30:00" });
    expect(read(mergeReimport(arriving, { ...stored, manualFields: [field] }))).toBe(kept);
    expect(read(mergeReimport(arriving, stored))).not.toBe(kept);
  });

  it("takes the incoming site's name with the stored site's other fields, and the start with its local start", () => {
    const arriving = incoming([], {
      sidecar: { ...base.sidecar, site: { name: "Blue Hole Gozo", sharePosition: false }, dive: { ...base.sidecar.dive, durationSeconds: 3100 } } as never,
      sourceStartedAtLocal: "2024-05-01T09:30:00", sourceTimestampOffsetKnown: true,
    });
    const merged = mergeReimport(arriving, stored);
    expect(merged.sidecar.site).toEqual({ ...base.sidecar.site, name: "Blue Hole Gozo" });
    expect(merged.sidecar.dive.durationSeconds).toBe(3100);
    expect(merged).toMatchObject({ sourceStartedAtLocal: "2024-05-01T09:30:00", sourceTimestampOffsetKnown: true });
    expect(mergeReimport(arriving, stored, false).sidecar).toEqual(stored.sidecar);
  });
});

describe("identity of a stored record over time", () => {
  const record = withRecordings(base, [recording("r1", "k1", line(24.5))]);
  const stored = recomputeIdentity(record);

  it("recomputes from the identity profile, and keeps the stored identity when the shape changed", () => {
    expect(stored).toMatchObject({ durationSeconds: 3000, maxDepthM: 24.5, profileShape: { depthArea: 12.25 } });
    const reshaped = withRecordings({ ...record, sourceIdentity: stored }, [recording("r1", "k1", line(40))]);
    expect(recomputeIdentity(reshaped)).toBe(stored);
  });

  it("adopts a new duration and depth measured from the same shape", () => {
    const drifted = { ...record, sourceIdentity: { ...stored, durationSeconds: 2990, maxDepthM: 24 } };
    expect(recomputeIdentity(drifted)).toEqual({ ...drifted.sourceIdentity, durationSeconds: 3000, maxDepthM: 24.5 });
    expect(identityDrift(drifted)).toEqual(["durationSeconds", "maxDepthM"]);
    expect(identityDrift({ ...drifted, manualFields: ["maxDepthM"] })).toEqual(["durationSeconds"]);
    expect(identityDrift(record)).toEqual([]);
  });

  it("passes on the profile check's error for a damaged identity profile", () => {
    const damaged = withRecordings(base, [recording("r1", "k1", { ...line(3), samples: [[0, 0]] })]);
    expect(outcome(() => recomputeIdentity(damaged))).toBe("DiveValidationError: $.samples: must contain at least two samples");
  });

  it("reconciles a copy of the same identity and refuses one of another", () => {
    const kept = { ...record, sourceIdentity: stored };
    const copy = { ...kept, recordings: [recording("r1", "k1", line(24.5))] };
    expect(reconcileRecords(kept, copy)?.id).toBe("d1");
    expect(reconcileRecords(kept, { ...copy, sourceIdentity: { ...stored, number: 99 } })).toBeNull();
  });

  it("restores the local start from the stored identity and marks a synced record dirty", () => {
    const identity = { ...stored, sourceStartedAtLocal: "2024-05-01T09:30:00" };
    const moved = { ...record, sourceIdentity: identity, sourceStartedAtLocal: "2024-05-01T07:30:00", sync: { siteId: "s", dirty: false } };
    expect(restoreLocalStart(moved)).toMatchObject({ sourceStartedAtLocal: "2024-05-01T09:30:00", sync: { siteId: "s", dirty: true } });
    const manual = { ...moved, manualFields: ["startedAt"] };
    expect(restoreLocalStart(manual)).toBe(manual);
    const restarted = { ...moved, sidecar: { ...moved.sidecar, dive: { ...moved.sidecar.dive, startedAt: "2024-05-01T08:00:00Z" } } };
    expect(restoreLocalStart(restarted)).toBe(restarted);
  });
});
