// @vitest-environment node
import { describe, expect, it } from "vitest";
import { absorbAll, absorbDive, joinCombinedLog } from "./absorb";
import { fileDive, fileRecording, nitrox, profileOf, shaA, shaB, shaC, simpleProfile } from "./fixtures/dives";
import { outcome } from "./fixtures/edit";
import type { Cylinder, DiveRecord } from "./types";
import { valuesEqual } from "./valuesEqual";

const idOf = (sha: string, entry = 0) => `file-${sha.slice(0, 20)}-${entry}`;
const withCylinder = (sha: string, cylinder: Cylinder, depth = 18) =>
  fileDive(sha, { cylinders: [cylinder], profile: simpleProfile(depth, 40, { [cylinder.id]: 200 }) });

describe("absorbDive", () => {
  it("maps a cylinder equal in all but its id onto the kept one and renames the recording's pressure column", () => {
    const kept = withCylinder(shaA, nitrox("t1"));
    const { record, recordingMap } = absorbDive(kept, withCylinder(shaB, nitrox("c9"), 20));
    expect(record.sidecar.cylinders).toEqual([nitrox("t1")]);
    expect(record.recordings?.map((recording) => [recording.id, recording.profile?.columns])).toEqual([
      [idOf(shaA), ["elapsedSeconds", "depthM", "pressureBar:t1"]],
      [idOf(shaB), ["elapsedSeconds", "depthM", "pressureBar:t1"]],
    ]);
    expect(recordingMap).toEqual(new Map([[idOf(shaB), idOf(shaB)]]));
    expect(record).toMatchObject({ primaryRecordingId: idOf(shaA), profile: kept.profile });
  });

  it("appends another cylinder under import-2- when its id is taken, and fits the prefix into 64 characters", () => {
    const other = withCylinder(shaB, { ...nitrox("t1"), volumeL: 10 });
    const { record } = absorbDive(withCylinder(shaA, nitrox("t1")), other);
    expect(record.sidecar.cylinders.map((cylinder) => cylinder.id)).toEqual(["t1", "import-2-t1"]);
    expect(record.recordings?.[1]?.profile?.columns).toContain("pressureBar:import-2-t1");
    const long = "x".repeat(64);
    const cut = absorbDive(withCylinder(shaA, nitrox(long)), withCylinder(shaB, { ...nitrox(long), volumeL: 10 })).record;
    expect(cut.sidecar.cylinders[1]?.id).toBe(`import-2-${"x".repeat(55)}`);
  });

  it("maps a recording of the same source, device and table, even in another column order", () => {
    const kept = fileDive(shaA, { profile: { schemaVersion: 1, columns: ["elapsedSeconds", "depthM", "temperatureC", "ppo2Bar"], samples: [[0, 0, 20, 0.2], [60, 10, 19, 1]], events: [] } });
    const reordered = { schemaVersion: 1 as const, columns: ["elapsedSeconds", "depthM", "ppo2Bar", "temperatureC"], samples: [[0, 0, 0.2, 20], [60, 10, 1, 19]] };
    const other = { ...kept, recordings: [{ ...kept.recordings![0]!, profile: reordered }] };
    const { record, recordingMap } = absorbDive(kept, other);
    expect(record.recordings).toHaveLength(1);
    expect(recordingMap).toEqual(new Map([[idOf(shaA), idOf(shaA)]]));
  });

  it.each([
    ["another table", { profile: simpleProfile(25) }],
    ["another device", { device: { id: "dc", maker: "Abyss", model: "One" } }],
  ])("appends a recording of %s under :import-2 when its id is taken", (_case, change) => {
    const kept = fileDive(shaA);
    const other = { ...kept, recordings: [{ ...kept.recordings![0]!, ...change }] };
    const { record, recordingMap } = absorbDive(kept, other);
    expect(record.recordings?.map((recording) => recording.id)).toEqual([idOf(shaA), `${idOf(shaA)}:import-2`]);
    expect(recordingMap.get(idOf(shaA))).toBe(`${idOf(shaA)}:import-2`);
  });

  it("adds nothing when the same record is absorbed a second time", () => {
    const kept = { ...withCylinder(shaA, nitrox("t1")), note: "Turtle.", sync: { siteId: "s1", dirty: false } };
    const larger = withCylinder(shaB, { ...nitrox("t1"), volumeL: 10 }, 20);
    const other = { ...larger, note: "Shark.", sidecar: { ...larger.sidecar, gear: [{ kind: "fins" }] } };
    const once = absorbDive(kept, other);
    const twice = absorbDive(once.record, other);
    expect(valuesEqual(twice.record, once.record)).toBe(true);
    expect(twice.recordingMap).toEqual(once.recordingMap);
    expect(once.record).toMatchObject({ note: "Turtle.\n\nShark.", sync: { siteId: "s1", dirty: true }, sidecar: { gear: [{ kind: "fins" }] } });
  });

  it.each([
    ["two notes", "Turtle.\n\n Reef wall ", "Reef wall\n\nShark.\n\n\n\n", "Turtle.\n\nReef wall\n\nShark."],
    ["no kept note", undefined, " Shark. ", "Shark."],
    ["blank notes on both", "  ", "\n\n", "  "],
    ["no notes", undefined, undefined, undefined],
  ])("unites the notes by paragraphs: %s", (_case, keptNote, otherNote, expected) => {
    const note = (text: string | undefined) => (text === undefined ? {} : { note: text });
    const { record } = absorbDive({ ...fileDive(shaA), ...note(keptNote) }, { ...fileDive(shaB), ...note(otherNote) });
    expect(record.note).toBe(expected);
  });

  it("leaves a record without sync unsynced", () => {
    expect("sync" in absorbDive(fileDive(shaA), fileDive(shaB)).record).toBe(false);
  });

  it("refuses a 33rd cylinder or recording, but maps onto a full list", () => {
    const cylinders = Array.from({ length: 32 }, (_, n) => nitrox(`t${n}`));
    const full: DiveRecord = { ...fileDive(shaA), sidecar: { ...fileDive(shaA).sidecar, cylinders } };
    const carrying = (cylinder: Cylinder) => ({ ...fileDive(shaB), sidecar: { ...fileDive(shaB).sidecar, cylinders: [cylinder] } });
    expect(outcome(() => absorbDive(full, carrying({ ...nitrox("x"), volumeL: 15 })))).toBe("Error: The combined dive would have too many cylinders.");
    expect(absorbDive(full, carrying(nitrox("x"))).record.sidecar.cylinders).toEqual(cylinders);
    const recorded = { ...fileDive(shaA), recordings: Array.from({ length: 32 }, (_, n) => fileRecording(shaC, n, null)) };
    expect(outcome(() => absorbDive(recorded, fileDive(shaB)))).toBe("Error: The combined dive would have too many recordings.");
  });
});

describe("absorbAll", () => {
  it("absorbs each record in turn and then checks the retained recordings", () => {
    const merged = absorbAll(fileDive(shaA), [fileDive(shaB, { profile: simpleProfile(20) }), fileDive(shaC, { profile: simpleProfile(22) })]);
    expect(merged.recordings?.map((recording) => recording.id)).toEqual([idOf(shaA), idOf(shaB), idOf(shaC)]);
    const many = { ...fileDive(shaA), recordings: Array.from({ length: 31 }, (_, n) => fileRecording(shaC, n, profileOf([[0, 0], [60, n + 2]]))) };
    expect(outcome(() => absorbAll(many, [fileDive(shaB)]))).toBe("passes");
  });
});

describe("joinCombinedLog", () => {
  const combined: DiveRecord = { ...fileDive(shaA), absorbedRecordIds: [`${"b".repeat(20)}-0`], sync: { siteId: "s1", dirty: false } };
  const imported = (fields: Partial<DiveRecord> = {}) => ({ ...fileDive(shaB, { profile: simpleProfile(20) }), ...fields });

  it.each([
    ["a fresh import", {}, "joins"],
    ["an import that only numbered the dive", { manualFields: ["number"] }, "joins"],
    ["a dirty copy of the same site that only numbered the dive", { sync: { siteId: "s1", dirty: true }, manualFields: ["number"] }, "joins"],
    ["a clean copy of the same site", { sync: { siteId: "s1", dirty: false } }, "joins"],
    ["an import the log does not list", { id: "other-0" }, "refused"],
    ["a copy synced to another site", { sync: { siteId: "s2" } }, "refused"],
    ["a dirty copy of the same site", { sync: { siteId: "s1", dirty: true } }, "refused"],
    ["an import whose title was edited", { manualFields: ["title"] }, "refused"],
    ["an import with more edits than its number", { manualFields: ["number", "note"] }, "refused"],
  ])("%s: %s", (_case, fields, expected) => {
    const result = outcome(() => joinCombinedLog(combined, imported(fields)));
    expect(result).toBe(expected === "joins" ? "passes" : "Error: This imported dive needs review before joining the combined log.");
  });

  it("absorbs the import's recording and buddies under the id the log lists", () => {
    const buddy = { kind: "name" as const, name: "Anna" };
    const joined = joinCombinedLog(combined, imported({ id: "renamed", annotations: { tags: [], buddies: [buddy] } }), `${"b".repeat(20)}-0`);
    expect(joined.recordings?.map((recording) => recording.id)).toEqual([idOf(shaA), idOf(shaB)]);
    expect(joined).toMatchObject({ id: combined.id, annotations: { tags: [], buddies: [buddy] }, sync: { dirty: true } });
  });
});
