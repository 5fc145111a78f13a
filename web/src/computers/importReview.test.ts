// The import review model on small libraries: remembered skips and taking them back, which computer tokens a
// commit carries, the possible-match rules by minutes apart, the decisions and their refusals, numbering
// after a skip, and the inventory that follows the dives.

import { describe, expect, it } from "vitest";
import { answeringBridge, loadApi } from "../library/fixtures/api";
import { localLibrary } from "../library/fixtures/library";
import type { DiveRecord } from "../library/model";
import { fileDive, shaA, simpleProfile } from "../library/model/fixtures/dives";
import type { Snapshot } from "../library/snapshot";
import type { ImportResult } from "./importAnswer";
import {
  absorbedLimitMessage, buildImportPlan, changedEntryMessage, type ImportDecisions, notAMatchMessage, targetDecidedMessage,
} from "./importReview";

const shaF = "f".repeat(64);
const shaE = "e".repeat(64);

const payloadOf = (records: DiveRecord[], extra: Partial<ImportResult> = {}): ImportResult =>
  ({ records, inventory: { gear: [], critters: [], sightings: [] }, skipped: 0, warnings: [], ...extra });

/** A library of one stored dive at 09:00 on 2024-07-01 (18 m, 40 min, from a file). */
function oneDiveLibrary(stored: DiveRecord = fileDive(shaA, { startedAt: "2024-07-01T09:00:00Z" })): Snapshot {
  return {
    ...localLibrary(), records: [stored], skippedImportKeys: [], sightings: [], drafts: [], trips: [], tripDrafts: [], gear: [],
    gearServices: [], critters: [],
  };
}

/** An incoming dive of another file, `minutes` after 09:00 the same day, deeper so the planner keeps it apart. */
function laterDive(minutes: number, options: { entry?: number; device?: boolean; depth?: number } = {}): DiveRecord {
  const start = new Date(Date.parse("2024-07-01T09:00:00Z") + minutes * 60_000).toISOString().replace(".000Z", "Z");
  const record = fileDive(shaF, { entry: options.entry ?? 0, startedAt: start, profile: simpleProfile(options.depth ?? 30) });
  if (!options.device) return record;
  const recordings = record.recordings!.map((recording) => ({ ...recording, source: "device" as const }));
  return { ...record, recordings };
}

describe("buildImportPlan: entries, skipped keys and counts", () => {
  it("plans two new dives of an empty library, numbered in time order, changing neither input", () => {
    const library = { ...oneDiveLibrary(), records: [] };
    const payload = payloadOf([fileDive(shaF, { entry: 0 }), fileDive(shaF, { entry: 1, startedAt: "2024-06-02T09:00:00Z" })]);
    const before = structuredClone([library, payload]);
    const plan = buildImportPlan(library, payload);
    expect([library, payload]).toEqual(before);
    expect(plan.entries.map((entry) => [entry.status, entry.numbering, entry.record.sidecar.dive.number])).toEqual([
      ["new", "assigned", 2], ["new", "assigned", 1],
    ]);
    expect(plan.result).toMatchObject({ added: 2, updated: 0, duplicates: 0 });
    expect(plan.result.changedRecords).toHaveLength(2);
    expect(plan.revision).toBe(library.revision);
  });

  it("counts a repeated import as unchanged and a changed one as updated, naming the changed sections", () => {
    const stored = fileDive(shaA, { startedAt: "2024-07-01T09:00:00Z" });
    const library = oneDiveLibrary(stored);
    expect(buildImportPlan(library, payloadOf([stored])).entries.map((entry) => [entry.status, entry.numbering])).toEqual([["unchanged", "kept"]]);
    const edited = { ...stored, note: "Turtle at the wall." };
    const updated = buildImportPlan(library, payloadOf([edited])).entries[0]!;
    expect([updated.status, updated.changes]).toEqual(["updated", ["Notes"]]);
  });

  it("sets a remembered skipped entry aside until it is included again, and says which keys change", () => {
    const incoming = [laterDive(120), laterDive(240, { entry: 1 })];
    const library = { ...oneDiveLibrary(), skippedImportKeys: [incoming[0]!.importKey] };
    const plan = buildImportPlan(library, payloadOf(incoming));
    expect(plan.skippedSources.map((record) => record.id)).toEqual([incoming[0]!.id]);
    expect(plan.entries.map((entry) => entry.record.id)).toEqual([incoming[1]!.id]);
    expect(plan.skipChanges).toEqual({ skip: [], include: [] });

    const back = buildImportPlan(library, payloadOf(incoming), {}, [incoming[0]!.importKey]);
    expect(back.skippedSources).toEqual([]);
    expect(back.entries).toHaveLength(2);
    expect(back.skipChanges).toEqual({ skip: [], include: [incoming[0]!.importKey] });

    const skipped = buildImportPlan(library, payloadOf(incoming), { [incoming[1]!.id]: { action: "skip" } });
    expect(skipped.skippedSources.map((record) => record.id)).toEqual([incoming[0]!.id, incoming[1]!.id]);
    expect(skipped.skipChanges).toEqual({ skip: [incoming[1]!.importKey], include: [] });
    expect(skipped.result.records.map((record) => record.id)).toEqual([library.records[0]!.id]);
  });

  it("renumbers the dives left after a skip", () => {
    const library = { ...oneDiveLibrary(), records: [{ ...oneDiveLibrary().records[0]!, sidecar: { ...oneDiveLibrary().records[0]!.sidecar, dive: { ...oneDiveLibrary().records[0]!.sidecar.dive, number: 7 } } }] };
    const incoming = [laterDive(24 * 60), laterDive(48 * 60, { entry: 1 })];
    const numbers = (decisions: ImportDecisions) =>
      buildImportPlan(library, payloadOf(incoming), decisions).entries.map((entry) => [entry.record.id, entry.record.sidecar.dive.number]);
    expect(numbers({})).toEqual([[incoming[1]!.id, 9], [incoming[0]!.id, 8]]);
    expect(numbers({ [incoming[0]!.id]: { action: "skip" } })).toEqual([[incoming[1]!.id, 8]]);
  });
});

describe("buildImportPlan: possible matches", () => {
  it.each<[string, DiveRecord, boolean]>([
    ["4 minutes apart, no profiles compared", laterDive(4), true],
    ["6 minutes apart, from a file", laterDive(6), false],
    ["6 minutes apart, from a device with an unlike summary", laterDive(6, { device: true }), false],
    ["6 minutes apart, from a device with a similar summary", laterDive(6, { device: true, depth: 18.5 }), true],
    ["4 minutes apart in another mode", { ...laterDive(4), sidecar: { ...laterDive(4).sidecar, dive: { ...laterDive(4).sidecar.dive, mode: "ccr" } } }, false],
    ["the next day, 4 minutes later on the clock", laterDive(24 * 60 + 4), false],
  ])("%s", (_what, incoming, matched) => {
    const plan = buildImportPlan(oneDiveLibrary(), payloadOf([incoming]));
    expect(plan.entries.map((entry) => entry.status)).toEqual(["new"]);
    expect(plan.matches.map((match) => [match.incoming.id, match.other.id])).toEqual(matched ? [[incoming.id, oneDiveLibrary().records[0]!.id]] : []);
    expect(plan.unresolvedMatches).toHaveLength(matched ? 1 : 0);
  });

  it("finds a matching profile up to 30 minutes apart for a device recording", () => {
    const stored = fileDive(shaA, { startedAt: "2024-07-01T09:00:00Z", profile: wavyProfile(0) });
    const incoming = { ...laterDive(20, { device: true }) };
    const device = { ...incoming, recordings: incoming.recordings!.map((recording) => ({ ...recording, profile: wavyProfile(0.2) })), profile: wavyProfile(0.2) };
    const plan = buildImportPlan(oneDiveLibrary(stored), payloadOf([device]));
    expect(plan.matches).toHaveLength(1);
    expect(plan.matches[0]!.profileMatch?.overlapSeconds).toBeGreaterThan(1000);
  });

  it("offers a pair of two new dives once", () => {
    const library = { ...oneDiveLibrary(), records: [] };
    const plan = buildImportPlan(library, payloadOf([laterDive(0), fileDive(shaE, { startedAt: "2024-07-01T09:03:00Z", profile: simpleProfile(25) })]));
    expect(plan.matches).toHaveLength(1);
  });
});

/** A 40-minute dive with a saw-tooth between 10 and 20 m, shifted by `depthShift` metres. */
function wavyProfile(depthShift: number) {
  const points: [number, number][] = [[0, 0]];
  for (let t = 60; t < 2400; t += 20) points.push([t, 15 + 5 * Math.sin(t / 120) + depthShift]);
  points.push([2400, 0]);
  return { schemaVersion: 1 as const, columns: ["elapsedSeconds", "depthM"], samples: points, events: [] };
}

describe("buildImportPlan: decisions", () => {
  const library = oneDiveLibrary();
  const stored = library.records[0]!;
  const first = laterDive(3);
  const second = fileDive(shaE, { startedAt: "2024-07-01T09:02:00Z", profile: simpleProfile(26) });

  it.each<[string, ImportDecisions, string]>([
    ["a decision for a dive that is not new", { [stored.id]: { action: "keep" } }, changedEntryMessage],
    ["a decision for an unknown entry", { nothing: { action: "skip" } }, changedEntryMessage],
    ["a combine into a dive that is no match", { [first.id]: { action: "combine", targetId: "elsewhere" } }, notAMatchMessage],
    ["a combine into a dive marked skip", { [first.id]: { action: "combine", targetId: second.id }, [second.id]: { action: "skip" } }, targetDecidedMessage],
  ])("refuses %s", (_what, decisions, sentence) => {
    expect(() => buildImportPlan(library, payloadOf([first, second]), decisions)).toThrow(sentence);
  });

  it("combines a new dive into the stored one: the stored dive lists and holds it, and the match is settled", () => {
    const plan = buildImportPlan(library, payloadOf([first]), { [first.id]: { action: "combine", targetId: stored.id } });
    expect(plan.combined).toBe(1);
    expect(plan.entries.map((entry) => [entry.record.id, entry.status, entry.sources.length])).toEqual([[stored.id, "updated", 1]]);
    const target = plan.result.records.find((record) => record.id === stored.id)!;
    expect(target.absorbedRecordIds).toEqual([first.id]);
    expect(target.recordings!.map((recording) => recording.sourceKey)).toEqual([stored.importKey, first.importKey]);
    expect(plan.result.changedRecords.map((record) => record.id)).toEqual([stored.id]);
    expect(plan.unresolvedMatches).toEqual([]);
    expect(plan.reviewEntries.map((entry) => entry.status)).toEqual(["new"]);
  });

  it("keeps a match unresolved until the new dive is decided, and a keep settles it", () => {
    expect(buildImportPlan(library, payloadOf([first])).unresolvedMatches).toHaveLength(1);
    expect(buildImportPlan(library, payloadOf([first]), { [first.id]: { action: "keep" } }).unresolvedMatches).toEqual([]);
  });

  it("refuses a combine that would make a dive hold a 101st source", () => {
    const full = { ...stored, absorbedRecordIds: Array.from({ length: 100 }, (_, n) => `absorbed-${n}`) };
    expect(() => buildImportPlan(oneDiveLibrary(full), payloadOf([first]), { [first.id]: { action: "combine", targetId: stored.id } }))
      .toThrow(absorbedLimitMessage);
    const ninetyNine = { ...stored, absorbedRecordIds: full.absorbedRecordIds.slice(1) };
    const plan = buildImportPlan(oneDiveLibrary(ninetyNine), payloadOf([first]), { [first.id]: { action: "combine", targetId: stored.id } });
    expect(plan.result.records[0]!.absorbedRecordIds).toHaveLength(100);
  });
});

describe("buildImportPlan: inventory", () => {
  it("keeps the sightings and gear links of placed dives only, pointing at the dives they became", () => {
    const library = { ...oneDiveLibrary(), records: [] };
    const [kept, skipped] = [laterDive(0), laterDive(600, { entry: 1 })];
    const critter = (id: string) => ({ id, name: id, scientificName: "", group: "fish", identification: "tentative", notes: "", photoDataUrl: null });
    const sighting = (id: string, critterId: string, diveId: string) => ({ id, critterId, diveId, quantity: 1, notes: "", removed: false });
    const inventory = {
      gear: [{ id: "g", name: "Fins", category: "fins", maker: "", model: "", serialNumber: "", acquiredOn: "", status: "active", notes: "", photoDataUrl: null, serviceDueOn: "", diveIds: [kept.id, skipped.id] }],
      critters: [critter("turtle"), critter("ray")],
      sightings: [sighting("s1", "turtle", kept.id), sighting("s2", "ray", skipped.id)],
    };
    const plan = buildImportPlan(library, payloadOf([kept, skipped], { inventory }), { [skipped.id]: { action: "skip" } });
    expect(plan.inventory.gear.map((item) => item.diveIds)).toEqual([[kept.id]]);
    expect(plan.inventory.critters.map((entry) => entry.id)).toEqual(["turtle"]);
    expect(plan.inventory.sightings.map((entry) => [entry.critterId, entry.diveId])).toEqual([["turtle", kept.id]]);
  });
});

describe("the commit of a plan and the computer's checkpoint", () => {
  const computer = { computerReviewToken: "review-1", computerToken: "download-1" };
  const library = oneDiveLibrary();
  const incoming = [laterDive(120), laterDive(240, { entry: 1 })];

  it.each<[string, Snapshot, ImportDecisions, string[], number, boolean]>([
    ["every entry imported", library, {}, [], 0, true],
    ["one entry skipped by choice", library, { [incoming[0]!.id]: { action: "skip" } }, [], 0, false],
    ["a remembered skip included again", { ...library, skippedImportKeys: [incoming[0]!.importKey] }, {}, [incoming[0]!.importKey], 0, false],
    ["an entry the worker could not read", library, {}, [], 1, false],
  ])("%s: the checkpoint token goes along only when every entry is imported", async (_what, snapshot, decisions, included, unread, advances) => {
    const bridge = answeringBridge(snapshot);
    const { libraryApi } = await loadApi(bridge, true);
    const plan = buildImportPlan(snapshot, payloadOf(incoming, { ...computer, skipped: unread }), decisions, included);
    await libraryApi.commitImportPlan(snapshot, plan);
    const args = bridge.sent[0]!.args!;
    expect(args.computerReviewToken).toBe("review-1");
    expect("computerToken" in args).toBe(advances);
    expect(args.skipChanges).toEqual(plan.skipChanges);
  });
});
