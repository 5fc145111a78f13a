// @vitest-environment node
import { describe, expect, it } from "vitest";
import { combineDivePair, combineDives, mergeDiveCopies } from "./combine";
import { deepFrozen, fileDive, shaA, shaB, shaC, simpleProfile } from "./fixtures/dives";
import { outcome } from "./fixtures/edit";
import { absorbAll } from "./absorb";
import { retentionScore } from "./retention";
import { validateRecord } from "./record";
import type { DiveRecord } from "./types";

const a = fileDive(shaA, { startedAt: "2024-06-01T09:00:00Z", title: "Reef A" });
const b = fileDive(shaB, { startedAt: "2024-06-01T09:50:00Z", title: "Reef B", profile: simpleProfile(22, 30) });
const c = fileDive(shaC, { startedAt: "2024-06-01T10:40:00Z", title: "Reef C", profile: simpleProfile(12, 20) });
const withoutRecordings = ({ recordings: _r, primaryRecordingId: _p, identityRecordingId: _i, ...record }: DiveRecord): DiveRecord => record;
const synced = { siteId: "s1", pageId: "p1", dirty: false };

describe("retentionScore", () => {
  it.each([
    ["a plain dive with one recording", {}, 1],
    ["a published story", { storyStatus: "published" }, 2_000_001],
    ["a draft, synced, in a trip, with media and a note", { storyStatus: "draft", sync: synced, trip: { id: "t" }, mediaCount: 3, note: "Turtle." }, 1_110_036],
    ["media counted up to 1,000", { mediaCount: 5000 }, 10_001],
  ] as const)("%s", (_case, fields, score) => {
    expect(retentionScore({ ...a, ...fields } as DiveRecord)).toBe(score);
  });
});

describe("combineDives", () => {
  it.each([
    ["the synced dive over an unsynced one of higher score", [{ ...a, mediaCount: 50, trip: { id: "t" } }, { ...b, sync: synced }], b.id],
    ["the synced dive of highest score, the first of equals", [{ ...a, sync: synced }, { ...b, sync: synced }, c], a.id],
    ["the dive that lists another as absorbed", [{ ...a, note: "Turtle." }, { ...b, absorbedRecordIds: [a.id] }], b.id],
    ["the dive of highest score", [a, { ...b, mediaCount: 1 }, c], b.id],
    ["the first of equal scores", [a, b, c], a.id],
  ])("keeps %s", (_case, records, keptId) => {
    expect(combineDives(records).id).toBe(keptId);
  });

  it("keeps the record it is told to, lists the others and their absorbed ids once, and takes the best of each", () => {
    const records: DiveRecord[] = [
      { ...a, mediaCount: 2, note: "Turtle.", storyStatus: "draft", identityResolution: { chosen: a.id } },
      { ...b, sync: synced, absorbedRecordIds: ["old-1"], trip: { id: "t" }, identityResolution: { chosen: b.id } },
      { ...c, absorbedRecordIds: ["old-1", a.id, "old-2"], mediaCount: 7, note: "Turtle.\n\nShark.", storyStatus: "published" },
    ];
    const kept = combineDives(records, undefined, records[1]);
    expect(kept).toMatchObject({
      id: b.id, importKey: b.importKey, importedAt: b.importedAt, storyStatus: "published", mediaCount: 7,
      note: "Turtle.\n\nShark.", trip: { id: "t" }, sync: { ...synced, dirty: true }, identityResolution: { chosen: b.id },
      absorbedRecordIds: [a.id, "old-1", c.id, "old-2"],
    });
    expect(outcome(() => validateRecord(kept))).toBe("passes");
  });

  it("leaves out what none of the records has", () => {
    const kept = combineDives([a, b]);
    expect(kept.absorbedRecordIds).toEqual([b.id]);
    expect(["sync", "identityResolution", "trip", "note"].filter((key) => key in kept)).toEqual([]);
  });

  it("takes the start, local start and offset flag of the time source", () => {
    const source = { ...b, sourceStartedAtLocal: "2024-06-01T11:50:00", sourceTimestampOffsetKnown: true };
    const kept = combineDives([{ ...a, sourceStartedAtLocal: "2024-06-01T11:00:00" }, source], source, a);
    expect(kept).toMatchObject({ id: a.id, sourceStartedAtLocal: "2024-06-01T11:50:00", sourceTimestampOffsetKnown: true });
    expect(kept.sidecar.dive.startedAt).toBe("2024-06-01T09:50:00Z");
  });
});

describe("combineDivePair", () => {
  it.each([
    ["one record twice", a, a, "same-record"],
    ["dives on different local dates", a, { ...b, sourceStartedAtLocal: "2024-06-02T00:30:00" }, "different-date"],
    ["two dives with stories", { ...a, storyStatus: "draft" }, { ...b, storyStatus: "published" }, "story-conflict"],
  ] as const)("answers %s with its status and builds nothing", (_case, first, second, status) => {
    expect(combineDivePair(first as DiveRecord, second as DiveRecord)).toEqual({ status });
  });

  it("keeps the dive with the story and its details, with the first dive's number, retaining both recordings", () => {
    const first = { ...a, sidecar: { ...a.sidecar, dive: { ...a.sidecar.dive, number: 41 } } };
    const second = { ...b, storyStatus: "draft" as const, sidecar: { ...b.sidecar, site: { name: "North wall", sharePosition: false } } };
    const { status, record } = combineDivePair(first, second);
    expect(status).toBe("combined");
    expect(record).toMatchObject({
      id: b.id, storyStatus: "draft", absorbedRecordIds: [a.id], primaryRecordingId: b.primaryRecordingId, profile: b.profile,
      sidecar: { title: "Reef B", site: { name: "North wall" }, dive: { number: 41, startedAt: b.sidecar.dive.startedAt, durationSeconds: b.sidecar.dive.durationSeconds } },
    });
    expect(record?.manualFields).toContain("number");
    // Both originals are retained, each with the table its source recorded.
    const originals = [first, second].map((dive) => dive.recordings![0]!);
    for (const original of originals) {
      expect(record?.recordings).toContainEqual(expect.objectContaining({ sourceKey: original.sourceKey, profile: original.profile }));
    }
    expect(outcome(() => validateRecord(record))).toBe("passes");
  });

  it("gives a pair without profiles a manual primary recording and makes its summary manual", () => {
    const first = withoutRecordings(fileDive(shaA, { profile: null }));
    const second = withoutRecordings(fileDive(shaB, { profile: null, startedAt: "2024-06-01T10:00:00Z" }));
    const { record } = combineDivePair(first, second);
    expect(record?.recordings?.[0]).toEqual({
      id: `manual-primary:${first.id}`, sourceKey: first.importKey, source: "file", importedAt: first.importedAt, profile: null,
    });
    expect(record).toMatchObject({ primaryRecordingId: `manual-primary:${first.id}`, profile: null, sidecar: { primaryProfileId: null } });
    expect(record?.manualFields).toEqual(expect.arrayContaining(["number", "durationSeconds", "maxDepthM", "meanDepthM", "waterTemperatureC"]));
  });

  it("numbers the manual primary recording's id when another recording has it", () => {
    const first = { ...withoutRecordings(fileDive(shaA, { profile: null })), storyStatus: "draft" as const };
    const taken = { id: `manual-primary:${first.id}`, sourceKey: "device:x:1", source: "device" as const, importedAt: "", profile: null };
    const second = { ...withoutRecordings(fileDive(shaB, { profile: null })), recordings: [taken] };
    const { record } = combineDivePair(first, second);
    expect(record?.recordings?.map((recording) => recording.id)).toEqual([`manual-primary:${first.id}:2`, taken.id]);
    expect(record?.primaryRecordingId).toBe(`manual-primary:${first.id}:2`);
  });

  it("refuses a pair that would retain 33 recordings", () => {
    const full = { ...a, recordings: Array.from({ length: 32 }, (_, n) => ({ ...a.recordings![0]!, id: `r${n}`, sourceKey: `k${n}`, profile: simpleProfile(10 + n / 10) })) };
    expect(outcome(() => combineDivePair(full, b)))
      .toBe("Error: This dive would retain 33 recordings; the limit is 32. Keep these logs separate to preserve all originals.");
  });
});

describe("mergeDiveCopies", () => {
  const cloud: DiveRecord = {
    ...a, id: "cloud-1", importKey: "cloud:1", importedAt: "2024-06-03T08:00:00.000Z", sync: synced, mediaCount: 0, note: "Turtle.",
    sourceStartedAtLocal: "2024-06-01T11:00:00", sourceTimestampOffsetKnown: true,
    sidecar: { ...a.sidecar, title: "Cloud title", dive: { ...a.sidecar.dive, number: 7 } },
  };
  const desktop: DiveRecord = {
    ...a, mediaCount: 4, note: "Shark.", trip: { id: "t" }, identityResolution: { chosen: a.id }, manualFields: ["title"],
    sourceStartedAtLocal: "2024-06-01T09:00:00", sourceTimestampOffsetKnown: false,
    sidecar: { ...a.sidecar, title: "Desk title", dive: { ...a.sidecar.dive, number: 8 } },
  };

  it("keeps the cloud identity, number and start, and the desktop's manual title, trip and media", () => {
    const merged = mergeDiveCopies(cloud, desktop);
    expect(merged).toMatchObject({
      id: "cloud-1", importKey: "cloud:1", importedAt: "2024-06-03T08:00:00.000Z", sync: { ...synced, dirty: true },
      sourceStartedAtLocal: "2024-06-01T11:00:00", sourceTimestampOffsetKnown: true, mediaCount: 4, note: "Turtle.\n\nShark.",
      trip: { id: "t" }, identityResolution: { chosen: a.id }, sidecar: { title: "Desk title", dive: { number: 7 } },
    });
    expect(outcome(() => validateRecord(merged))).toBe("passes");
  });

  it("keeps the desktop's start and number when the diver set them by hand", () => {
    const edited = { ...desktop, manualFields: ["startedAt", "number"], sidecar: { ...desktop.sidecar, dive: { ...desktop.sidecar.dive, startedAt: "2024-06-01T09:05:00Z" } } };
    const merged = mergeDiveCopies(cloud, edited);
    expect(merged).toMatchObject({ sourceStartedAtLocal: "2024-06-01T09:00:00", sourceTimestampOffsetKnown: false, sidecar: { title: "Cloud title", dive: { number: 8, startedAt: "2024-06-01T09:05:00Z" } } });
  });
});

describe("combining", () => {
  it("leaves its inputs unchanged", () => {
    const [first, second, third] = deepFrozen([{ ...a, sync: synced, note: "Turtle." }, { ...b, storyStatus: "draft" as const }, c]);
    expect(outcome(() => combineDives([first, second, third]))).toBe("passes");
    expect(outcome(() => combineDivePair(first, second))).toBe("passes");
    expect(outcome(() => mergeDiveCopies(first, second))).toBe("passes");
    expect(outcome(() => absorbAll(first, [second, third]))).toBe("passes");
  });
});

describe("combining three or more dives", () => {
  const sources = (record: DiveRecord) => (record.recordings ?? []).map((recording) => recording.sourceKey).sort();

  it("keeps every input's recording, not only the kept dive's, and fuses none", () => {
    const kept = combineDives([a, b, c]);
    expect(sources(kept)).toEqual([a, b, c].map((record) => record.importKey).sort());
    expect(kept.recordings).toHaveLength(3);
    expect(kept.absorbedRecordIds).toEqual([b.id, c.id]);
    expect(() => validateRecord(kept)).not.toThrow();
  });

  it.each([
    ["tags in selection order without repeats, buddies once per key",
      [{ tags: ["reef", "night"], buddies: [{ kind: "name", name: "Ana" }] },
        { tags: ["night"], buddies: [{ kind: "name", name: "ANA" }, { kind: "name", name: "Ben" }] },
        { tags: ["wreck"], buddies: [{ kind: "profile", name: "Cy", siteId: "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d" }] }],
      { tags: ["reef", "night", "wreck"], buddies: [{ kind: "name", name: "Ana" }, { kind: "name", name: "Ben" },
        { kind: "profile", name: "Cy", siteId: "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d" }] }],
    ["the absorbed dives' annotations when the kept one has none",
      [undefined, { tags: ["drift"], buddies: [] }, { tags: [], buddies: [{ kind: "name", name: "Dee" }] }],
      { tags: ["drift"], buddies: [{ kind: "name", name: "Dee" }] }],
  ] as const)("unites %s, and records both as edited by hand", (_case, annotations, expected) => {
    const records = [a, b, c].map((record, n) => (annotations[n] ? { ...record, annotations: annotations[n] } : record)) as DiveRecord[];
    const kept = combineDives(records);
    expect(kept.annotations).toEqual(expected);
    expect(kept.manualFields).toEqual(expect.arrayContaining(["tags", "buddies"]));
    const pair = combineDivePair(records[0]!, records[1]!).record!;
    expect(pair.annotations?.tags).toEqual(expected.tags.filter((tag) => records.slice(0, 2).some((r) => r.annotations?.tags.includes(tag))));
  });

  it("leaves records without annotations without them", () => {
    const kept = combineDives([a, b, c]);
    expect(kept.annotations).toBeUndefined();
    expect(kept.manualFields ?? []).not.toContain("tags");
  });

  it.each([
    ["tags", (n: number) => ({ tags: Array.from({ length: 16 }, (_, i) => `t${n}-${i}`), buddies: [] }), "Use at most 30 dive tags."],
    ["buddies", (n: number) => ({ tags: [], buddies: Array.from({ length: 16 }, (_, i) => ({ kind: "name" as const, name: `b${n}-${i}` })) }),
      "Add at most 30 dive buddies."],
  ])("refuses a union of more than 30 %s with the editor's sentence", (_case, make, sentence) => {
    const records = [a, b].map((record, n) => ({ ...record, annotations: make(n) }));
    expect(outcome(() => combineDives(records))).toBe(`Error: ${sentence}`);
  });
});
