// @vitest-environment node
import { describe, expect, it } from "vitest";
import { deepFrozen, fileDive, fileRecording, profileOf, shaA, shaB, shaC, simpleProfile } from "./fixtures/dives";
import { outcome } from "./fixtures/edit";
import { planImportMerge, richnessScore } from "./importPlan";
import { fuseProfiles } from "./profileFusion";
import { validateRecord } from "./record";
import type { DiveRecord } from "./types";

const a = fileDive(shaA, { entry: 0, startedAt: "2024-06-01T09:00:00Z" });
const b = fileDive(shaA, { entry: 1, startedAt: "2024-06-01T13:00:00Z", profile: simpleProfile(25, 50) });

/** The plan and the (incoming, target) pairs its callback received. */
function plan(library: readonly DiveRecord[], incoming: readonly DiveRecord[]) {
  const targets: [string, string][] = [];
  const result = planImportMerge(library, incoming, (incomingId, targetId) => targets.push([incomingId, targetId]));
  return { ...result, targets };
}
const counts = ({ added, updated, duplicates }: { added: number; updated: number; duplicates: number }) => ({ added, updated, duplicates });

/** The same dive exported again by another program: another file digest, the same facts. */
const reExport = (record: DiveRecord, fields: Partial<DiveRecord> = {}): DiveRecord =>
  ({ ...fileDive(shaC, { startedAt: record.sidecar.dive.startedAt, profile: record.profile }), ...fields });

describe("planImportMerge", () => {
  const first = plan([], [a, b]);

  it("finds the same file again unchanged, though its stated mean depth is not its profile's and its gas list is empty", () => {
    const stated = (record: DiveRecord): DiveRecord => ({
      ...record, explicitGasCylinderIds: [],
      sidecar: { ...record.sidecar, dive: { ...record.sidecar.dive, meanDepthM: record.sidecar.dive.meanDepthM! - 2 } },
    });
    const stored = plan([], [stated(a), stated(b)]).changedRecords;
    const again = plan(stored, [stated(a), stated(b)]);
    expect(counts(again)).toEqual({ added: 0, updated: 0, duplicates: 2 });
    expect(again.changedRecords).toEqual([]);
  });

  it("adds new dives, numbers them by start and lists the newest first", () => {
    expect(counts(first)).toEqual({ added: 2, updated: 0, duplicates: 0 });
    expect(first.records.map((record) => [record.id, record.sidecar.dive.number])).toEqual([[b.id, 2], [a.id, 1]]);
    expect(first.changedRecords).toEqual(first.records);
    expect(first.targets).toEqual([[a.id, a.id], [b.id, b.id]]);
    for (const record of first.records) expect(outcome(() => validateRecord(record))).toBe("passes");
  });

  it("counts every dive of the same file imported again as a duplicate and changes nothing", () => {
    const again = plan(first.records, [a, b]);
    expect(counts(again)).toEqual({ added: 0, updated: 0, duplicates: 2 });
    expect(again.changedRecords).toEqual([]);
    expect(again.records.map((record) => record.sidecar.dive.number)).toEqual([2, 1]);
  });

  it("counts a re-export with a new import key but no new facts as a duplicate of the dive it is", () => {
    const again = plan(first.records, [reExport(a)]);
    expect(counts(again)).toEqual({ added: 0, updated: 0, duplicates: 1 });
    expect(again.targets).toEqual([[reExport(a).id, a.id]]);
    // The library's numbering stays the diver's: a number the re-export's source gave is no new fact.
    expect(counts(plan(first.records, [reExport(a, { importedLogbookNumber: 17 })]))).toEqual({ added: 0, updated: 0, duplicates: 1 });
  });

  it.each([
    ["a device recording", { recordings: [fileRecording(shaC, 0, a.profile ?? null, { source: "device", sourceKey: "device:dc1:f00d" })] }],
    ["a new tag", { annotations: { tags: ["reef"], buddies: [] } }],
  ])("updates the dive a re-export brings %s", (_case, fields) => {
    const incoming = reExport(a, fields as Partial<DiveRecord>);
    const again = plan(first.records, [{ ...incoming, primaryRecordingId: incoming.recordings?.[0]?.id }]);
    expect(counts(again)).toEqual({ added: 0, updated: 1, duplicates: 0 });
    expect(again.changedRecords.map((record) => record.id)).toEqual([a.id]);
  });

  it("updates a dive logged without a zone when a re-export states its UTC offset", () => {
    const { sourceIdentity: _identity, ...stored } = first.records.find((record) => record.id === a.id)!;
    const unzoned = { ...stored, sourceTimestampOffsetKnown: false };
    const zoned = { ...fileDive(shaC, { startedAt: "2024-06-01T07:00:00Z", profile: a.profile }), sourceStartedAtLocal: "2024-06-01T09:00:00" };
    const again = plan([unzoned], [zoned]);
    expect(again.targets).toEqual([[zoned.id, a.id]]);
    expect(counts(again)).toEqual({ added: 0, updated: 1, duplicates: 0 });
    expect(again.records[0]).toMatchObject({ sourceTimestampOffsetKnown: true, sidecar: { dive: { startedAt: "2024-06-01T07:00:00Z", number: 1 } } });
  });

  it("joins an import to the one combined log that lists it as absorbed", () => {
    const combined = { ...first.records[1]!, absorbedRecordIds: [b.id], recordings: [...a.recordings!, ...b.recordings!] };
    const joined = plan([combined], [b]);
    expect(joined.targets).toEqual([[b.id, a.id]]);
    expect(counts(joined)).toEqual({ added: 0, updated: 0, duplicates: 1 });
    const fresh = plan([{ ...combined, recordings: a.recordings }], [b]);
    expect(counts(fresh)).toEqual({ added: 0, updated: 1, duplicates: 0 });
    expect(fresh.changedRecords[0]?.recordings?.map((recording) => recording.sourceKey)).toEqual([a.importKey, b.importKey]);
  });

  it("matches an import that two logs list as absorbed like any other dive", () => {
    const log = (sha: string, day: string) => ({ ...fileDive(sha, { startedAt: `${day}T09:00:00Z` }), absorbedRecordIds: [b.id] });
    const result = plan([log(shaB, "2024-05-01"), log(shaC, "2024-05-02")], [b]);
    expect(result.targets).toEqual([[b.id, b.id]]);
    expect(counts(result)).toEqual({ added: 1, updated: 0, duplicates: 0 });
  });

  it("refuses to join an import that needs review", () => {
    const combined = { ...first.records[1]!, absorbedRecordIds: [b.id] };
    expect(plan([combined], [{ ...b, manualFields: ["number"] }]).targets).toEqual([[b.id, a.id]]);
    expect(plan([combined], [{ ...b, manualFields: ["title"] }]).targets).toEqual([[b.id, b.id]]);
  });

  it("leaves the library and the incoming records unchanged", () => {
    const library = deepFrozen(structuredClone(first.records));
    const incoming = deepFrozen([reExport(a, { annotations: { tags: ["reef"], buddies: [] } }), fileDive(shaB)]);
    expect(outcome(() => plan(library, incoming))).toBe("passes");
  });

  it("merges a download named after a stored dive into that dive instead of planning two dives of one id", () => {
    const download = { ...fileDive(shaB, { startedAt: "2024-06-01T16:00:00Z", profile: simpleProfile(30, 25) }), id: a.id, importKey: "device:dc1:beef" };
    const result = plan(first.records, [download]);
    expect(result.targets).toEqual([[a.id, a.id]]);
    expect(result.records.filter((record) => record.id === a.id)).toHaveLength(1);
    expect(result.records).toHaveLength(2);
  });
});

describe("planImportMerge of two exports of one dive from two programs", () => {
  // An hour along a reef, sampled every 10 s by both programs; the second also logs the water temperature,
  // so it leads a fusion.
  const depth = (t: number) => 17 + 3 * Math.sin(t / 45) + Math.sin(t / 7);
  const first = profileOf(Array.from({ length: 367 }, (_, row) => [row * 10, depth(row * 10)] as const));
  /** The second program's profile when it started recording `lateSeconds` after the first one. */
  const second = (lateSeconds: number) => ({
    schemaVersion: 1 as const,
    columns: ["elapsedSeconds", "depthM", "temperatureC"],
    samples: Array.from({ length: 367 - Math.round(lateSeconds / 10) }, (_, row) => [row * 10, depth(row * 10 + lateSeconds), 21]),
    events: [],
  });
  const at = (seconds: number) => new Date(Date.parse("2024-06-01T09:00:00Z") + seconds * 1000).toISOString().replace(".000Z", "Z");
  const library = plan([], [fileDive(shaA, { profile: first })]).records;
  const kept = library[0]!;

  it.each([
    ["with the same start", 0, {}],
    ["one sample interval apart", 10, {}],
    // Both say 09:00 on the wall clock; the second left out its zone, so UTC was assumed for it.
    ["at the same local time, one without its zone", 0, {
      startedAt: "2024-06-01T11:00:00+02:00", fields: { sourceStartedAtLocal: "2024-06-01T11:00:00" },
    }],
  ])("fuses the two %s into the one recording shown", (_case, lateSeconds, own: { startedAt?: string; fields?: Partial<DiveRecord> }) => {
    const base = plan([], [fileDive(shaA, { profile: first, startedAt: own.startedAt, fields: own.fields })]).records;
    const zoneless = own.startedAt !== undefined
      ? { sourceStartedAtLocal: "2024-06-01T11:00:00", sourceTimestampOffsetKnown: false }
      : {};
    const incoming = fileDive(shaB, {
      profile: second(lateSeconds), startedAt: own.startedAt ? "2024-06-01T11:00:00Z" : at(lateSeconds), fields: zoneless,
    });
    const result = plan(base, [incoming]);
    expect(counts(result)).toEqual({ added: 0, updated: 1, duplicates: 0 });
    const merged = result.records[0]!;
    expect(merged.profile).toEqual(fuseProfiles(base[0]!.profile!, incoming.profile!, new Set()));
    expect(merged.profile?.columns).toEqual(["elapsedSeconds", "depthM", "temperatureC"]);
    expect(merged.recordings?.find((recording) => recording.id === merged.primaryRecordingId)?.profile).toEqual(merged.profile);
    expect(merged.recordings?.map((recording) => recording.id)).not.toContain(incoming.primaryRecordingId);
    expect(outcome(() => validateRecord(merged))).toBe("passes");
  });

  it.each([
    ["60 s later", 60],
    ["60 s earlier", -60],
    ["11 s later, past the sample interval", 11],
  ])("keeps a second export starting %s beside the stored recording, the one shown unchanged", (_case, lateSeconds) => {
    const incoming = fileDive(shaB, { profile: second(lateSeconds), startedAt: at(lateSeconds) });
    const result = plan(library, [incoming]);
    expect(counts(result)).toEqual({ added: 0, updated: 1, duplicates: 0 });
    const merged = result.records[0]!;
    expect(merged.recordings?.map((recording) => recording.id)).toEqual([kept.primaryRecordingId, incoming.primaryRecordingId]);
    expect(merged.recordings?.[1]?.profile).toEqual(incoming.profile);
    expect(merged.primaryRecordingId).toBe(kept.primaryRecordingId);
    expect(merged.profile).toEqual(kept.profile);
    const { durationSeconds, maxDepthM, meanDepthM, startedAt } = kept.sidecar.dive;
    expect(merged.sidecar.dive).toMatchObject({ durationSeconds, maxDepthM, meanDepthM, startedAt });
    expect(outcome(() => validateRecord(merged))).toBe("passes");
  });
});

describe("richnessScore", () => {
  it("counts local start, site, cylinder details, gear, descriptors, profiles, note and logged-from", () => {
    const { sourceStartedAtLocal: _local, ...bare } = fileDive(shaA, { profile: null, cylinders: [{ id: "t1", gas: { o2Fraction: 0.21, heFraction: 0 } }] });
    expect(richnessScore(bare)).toBe(1);
    const rich: DiveRecord = {
      ...bare, sourceStartedAtLocal: "2024-06-01T11:00:00", note: "Turtle.",
      sidecar: {
        ...bare.sidecar,
        site: { name: "Reef", region: "North", position: { lat: 1, lng: 2 }, positionSource: "dive-file", sharePosition: false },
        cylinders: [{ id: "t1", gas: { o2Fraction: 0.21, heFraction: 0 }, volumeL: 12, startPressureBar: 200 }],
        gear: [{ kind: "fins" }],
        provenance: { sourceFormat: "uddf-3.2", loggedFrom: "Abyss One" },
      },
    };
    expect(richnessScore(rich)).toBe(1 + 2 + 3 + 3 + 2 + 2 + 1);
    expect(richnessScore({ ...bare, profile: simpleProfile(), recordings: undefined })).toBe(1 + 10 * 10 + 5);
  });
});
