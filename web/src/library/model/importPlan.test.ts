// @vitest-environment node
import { describe, expect, it } from "vitest";
import { deepFrozen, fileDive, fileRecording, shaA, shaB, shaC, simpleProfile } from "./fixtures/dives";
import { outcome } from "./fixtures/edit";
import { planImportMerge, richnessScore } from "./importPlan";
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
