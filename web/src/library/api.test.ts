// The library API over a fake bridge: its members, the browser preview (the empty library, a sentence per
// save and nothing sent), loading and the revision holder, and for each save what it checks, what it
// sends and what it does with the answer.

import { describe, expect, it } from "vitest";
import { fakeBridge } from "../testing/fakeBridge";
import { answeringBridge, loadApi } from "./fixtures/api";
import { localLibrary } from "./fixtures/library";
import { diveDetailsOf, newManualDive } from "./model";
import type { ImportPlan } from "./importCommit";
import type { Snapshot } from "./snapshot";

type Api = Awaited<ReturnType<typeof loadApi>>["libraryApi"];

const library = localLibrary();
const [dive] = library.records;
const plan: ImportPlan = {
  revision: library.revision, incoming: { skipped: 0 }, decisions: {}, includedSkipped: [], skipChanges: { skip: [], include: [] },
  result: { records: library.records, added: 0, updated: 0, duplicates: 0, changedRecords: [] },
  inventory: { gear: [], critters: [], sightings: [] }, unresolvedMatches: [],
};
const manual = newManualDive(new Date("2024-06-01T09:41:27Z"), "00000000-0000-4000-8000-0000000000aa");
const manualDetails = {
  ...diveDetailsOf(manual), title: "Shore dive",
  profileSummary: { durationSeconds: 2400, maxDepthM: 12, meanDepthM: null, waterTemperatureC: null },
};

/** Every write member, called with valid input, and the sentence it gives outside the desktop shell. */
const writes: [string, (api: Api) => Promise<unknown>, string][] = [
  ["reviewImportInventory", (api) => api.reviewImportInventory(plan), "Open the native desktop app to review an import."],
  ["commitImportPlan", (api) => api.commitImportPlan(library, plan), "Open the native desktop app to import and save dives."],
  ["saveDraft", (api) => api.saveDraft(library, dive!.id, { title: "Reef", blocks: [] }), "Open the native desktop app to save a draft."],
  ["saveTrip", (api) => api.saveTrip(library, library.trips[0]!), "Open the native desktop app to save trips."],
  ["saveTripDraft", (api) => api.saveTripDraft(library, "t1", { title: "Week", blocks: [] }), "Open the native desktop app to save a draft."],
  ["saveGear", (api) => api.saveGear(library, library.gear[0]!), "Open the native app to save gear."],
  ["saveGearUsage", (api) => api.saveGearUsage(library, dive!.id, ["g1"]), "Open the native app to link gear."],
  ["addGearService", (api) => api.addGearService(library, library.gearServices[0]!), "Open the native app to save service history."],
  ["deleteGear", (api) => api.deleteGear({ ...library, gear: [{ ...library.gear[0]!, diveIds: [] }] }, "g1"), "Open the native app to delete equipment."],
  ["saveCritter", (api) => api.saveCritter(library, library.critters[0]!, null), "Open the native app to save critters."],
  ["saveSighting", (api) => api.saveSighting(library, library.sightings[0]!), "Open the native app to save sightings."],
  ["saveDiveTags", (api) => api.saveDiveTags(library, dive!.id, ["reef"]), "Open the native desktop app to save tags."],
  ["saveDiveBuddies", (api) => api.saveDiveBuddies(library, dive!.id, []), "Open the desktop app to save buddies."],
  ["batchEditDives", (api) => api.batchEditDives(library, [dive!.id], { kind: "tags", remove: false, tags: ["reef"], customTag: "",
    tripId: "", gearIds: [] }, { edit: { kind: "tags", tags: ["reef"], remove: false }, description: "", records: [], revision: library.revision }),
  "Open the native desktop app to edit dives."],
  ["saveDiveDetails", (api) => api.saveDiveDetails(library, dive!.id, { ...diveDetailsOf(dive!), title: "Wall" }), "Open the native desktop app to save dive details."],
  ["createManualDive", (api) => api.createManualDive(library, manual, manualDetails), "Open the desktop app to add a dive."],
];

describe("the namespace", () => {
  it("has every member by its key", async () => {
    const { libraryApi } = await loadApi(fakeBridge(), true);
    expect(Object.keys(libraryApi).sort()).toEqual([
      "native", "emptyLibrary", "validateRecord", "validateSnapshot", "applySyncChange", "loadLibrary", "reviewLogDeletion", "deleteLog",
      ...writes.map(([name]) => name),
    ].sort());
    expect(libraryApi.native).toBe(true);
  });
});

describe("outside the desktop shell", () => {
  it("loads the empty library, exactly, and holds no revision", async () => {
    const bridge = fakeBridge();
    const { libraryApi, heldRevision } = await loadApi(bridge, false);
    const empty = {
      sync: { binding: null, links: [] }, revision: 0, records: [], drafts: [], trips: [], tripDrafts: [], gear: [],
      gearServices: [], critters: [], sightings: [],
    };
    expect(libraryApi.native).toBe(false);
    expect(libraryApi.emptyLibrary).toStrictEqual(empty);
    expect(Object.isFrozen(libraryApi.emptyLibrary.records)).toBe(true);
    await expect(libraryApi.loadLibrary()).resolves.toStrictEqual(empty);
    expect(heldRevision()).toBeNull();
    expect(bridge.sent).toEqual([]);
  });

  it.each(writes)("%s refuses with its own sentence and sends nothing", async (_name, call, sentence) => {
    const bridge = answeringBridge(library);
    const { libraryApi } = await loadApi(bridge, false);
    await expect(call(libraryApi)).rejects.toThrow(sentence);
    expect(bridge.sent).toEqual([]);
  });
});

describe("inside the desktop shell", () => {
  it("loads and holds the loaded revision; writes do not move it", async () => {
    const bridge = answeringBridge(library);
    const { libraryApi, heldRevision } = await loadApi(bridge, true);
    const loaded = await libraryApi.loadLibrary();
    expect(bridge.sent.map((call) => [call.name, call.args])).toEqual([["load_library", {}]]);
    expect(heldRevision()).toBe(library.revision + 1);
    const saved = await libraryApi.saveGearUsage(loaded, dive!.id, []);
    expect(saved.revision).toBe(library.revision + 1);
    expect(heldRevision()).toBe(library.revision + 1);
  });

  it("refuses an invalid loaded snapshot and keeps the held revision", async () => {
    const bridge = answeringBridge(library);
    const { libraryApi, heldRevision } = await loadApi(bridge, true);
    await libraryApi.loadLibrary();
    bridge.answers.set("load_library", async () => ({ ...library, revision: 2 ** 53 }));
    await expect(libraryApi.loadLibrary()).rejects.toThrow("The local library format is invalid. Your stored data has not been changed.");
    expect(heldRevision()).toBe(library.revision + 1);
  });

  it.each(writes.filter(([name]) => name !== "reviewImportInventory"))(
    "%s passes the answer through validateSnapshot and a native refusal through unchanged",
    async (name, call) => {
      const bridge = answeringBridge(library);
      const { libraryApi } = await loadApi(bridge, true);
      const answer = await call(libraryApi);
      const snapshot = (name === "commitImportPlan" ? (answer as { snapshot: Snapshot }).snapshot : answer) as Snapshot;
      expect(snapshot.revision).toBe(library.revision + 1);
      expect(bridge.sent).toHaveLength(1);
      expect(bridge.sent[0]!.args).toMatchObject({ revision: library.revision });

      const command = bridge.sent[0]!.name;
      bridge.answers.set(command, async () => ({ ...library, sync: null }));
      await expect(call(libraryApi)).rejects.toThrow("Invalid account sync state.");
      const refusal = "The library changed in another window. Reload before saving; your current text has been kept.";
      bridge.answers.set(command, () => Promise.reject(refusal));
      await expect(call(libraryApi)).rejects.toBe(refusal);
    },
  );

  it("sends each save's arguments by their keys", async () => {
    const bridge = answeringBridge(library);
    const { libraryApi } = await loadApi(bridge, true);
    const revision = library.revision;
    const source = { title: "Reef", blocks: [] };
    const [trip, item, service, critter, sighting] =
      [library.trips[0]!, library.gear[0]!, library.gearServices[0]!, library.critters[0]!, library.sightings[0]!];
    await libraryApi.saveDraft(library, dive!.id, source);
    await libraryApi.saveTripDraft(library, "t1", source);
    await libraryApi.saveTrip(library, trip);
    await libraryApi.saveGear(library, item);
    await libraryApi.saveGearUsage(library, dive!.id, ["g1"]);
    await libraryApi.addGearService(library, service);
    await libraryApi.saveCritter(library, critter, null);
    await libraryApi.saveCritter(library, critter, sighting);
    await libraryApi.saveSighting(library, sighting);
    expect(bridge.sent.map((call) => [call.name, call.args])).toEqual([
      ["save_draft", { revision, diveId: dive!.id, source }],
      ["save_trip_draft", { revision, tripId: "t1", source }],
      ["save_trip", { revision, trip }],
      ["save_gear", { revision, item }],
      ["save_gear_usage", { revision, diveId: dive!.id, gearIds: ["g1"] }],
      ["add_gear_service", { revision, service }],
      ["save_critter", { revision, critter, sighting: null }],
      ["save_critter", { revision, critter, sighting }],
      ["save_sighting", { revision, sighting }],
    ]);
  });

  it("runs each save's checks before sending, in order", async () => {
    const bridge = answeringBridge(library);
    const { libraryApi: api } = await loadApi(bridge, true);
    const [trip, item, service, critter, sighting] =
      [library.trips[0]!, library.gear[0]!, library.gearServices[0]!, library.critters[0]!, library.sightings[0]!];
    const refusals: [Promise<unknown>, string][] = [
      [api.saveDraft(library, dive!.id, { title: "  ", blocks: [] }), "Give your story a title before saving."],
      [api.saveTripDraft(library, "t1", { title: "", blocks: [] }), "Give your story a title before saving."],
      [api.saveTrip(library, { ...trip, endsOn: "2024-05-31" }), "The trip end date must be on or after the start date."],
      [api.saveGear(library, { ...item, name: "" }), "Give your equipment a name."],
      [api.addGearService(library, { ...service, performedOn: "" }), "Choose a valid service date."],
      [api.saveCritter(library, { ...critter, name: " " }, { ...sighting, critterId: "" }), "Give this critter a name or a descriptive label."],
      [api.saveCritter(library, critter, { ...sighting, critterId: "" }), "Choose a critter and a dive."],
      [api.saveSighting(library, { ...sighting, quantity: 0 }), "Enter a whole number from 1 to 1,000,000, or leave the count unknown."],
    ];
    for (const [call, sentence] of refusals) await expect(call).rejects.toThrow(sentence);
    expect(bridge.sent).toEqual([]);
  });
});
