// The frame's state transitions: what a confirmed navigation records, what leaving a list remembers,
// and what a logbook change, a restore and the screen-ending writes leave behind.

import { describe, expect, it } from "vitest";
import { localLibrary } from "../library/fixtures/library";
import type { Snapshot } from "../library/snapshot";
import {
  afterRestore, batchSaved, changeLogbook, detailsSaved, diveAdded, diveDeleted, forAccountUser, tripDeleted, type FrameState,
  initialFrame, leaveFor,
  type NavigationRequest, openEditor, openView, returnBack, scrollTarget,
} from "./frameState";

const library = localLibrary();
const [first, second] = library.records.map((record) => record.id) as [string, string];

/** A frame that has loaded the library and shows the view. */
const frameOn = (view: FrameState["view"], change: Partial<FrameState> = {}): FrameState =>
  ({ ...initialFrame(library), loading: false, loaded: true, view, ...change });

/** A confirmed navigation as the frame runs it: leave the screen, then open the target. */
const go = (state: FrameState, request: NavigationRequest, scrollY = 0): FrameState =>
  openView(leaveFor(state, request.view, request.id, scrollY), request);

describe("the frame's starting state", () => {
  it("starts on the journal, loading, with the list and statistics settings at their defaults", () => {
    const state = initialFrame(library);
    expect(state).toMatchObject({
      loading: true, loaded: false, error: "", notice: "", view: "Journal", backView: "Logbook", diveOrder: [],
      selectedDive: null, context: {}, batchIds: [], frozen: {}, footerLabel: "Quorvel · Desktop", preparedImport: null,
      diveList: { query: "", filter: "all", oldestFirst: false, limit: 100 },
      statistics: { period: null, selection: null, limit: 25 }, scroll: { Logbook: 0, Statistics: 0 },
    });
  });
});

describe("a confirmed navigation", () => {
  it("opens a dive from the statistics: back to statistics, stepping through the listed dives", () => {
    const state = go(frameOn("Statistics", { error: "old" }), { view: "Dive", id: second, extras: { ids: [second] } }, 640);
    expect(state).toMatchObject({ view: "Dive", selectedDive: second, backView: "Statistics", diveOrder: [second], error: "" });
    expect(state.scroll).toEqual({ Logbook: 0, Statistics: 640 });
    // and back again: the statistics come back at the remembered position
    const back = go(state, { view: "Statistics" });
    expect(scrollTarget(back)).toBe(640);
    expect(scrollTarget(go(back, { view: "Gear" }))).toBe(0);
  });

  it("keeps the back view and order while moving between one dive's pages", () => {
    const onDive = go(frameOn("Statistics"), { view: "Dive", id: first });
    expect(onDive.diveOrder).toEqual([first, second]);
    const next = go(go(onDive, { view: "DiveEdit", id: first }), { view: "Dive", id: second, extras: { ids: [second] } });
    expect(next).toMatchObject({ backView: "Statistics", diveOrder: [first, second], selectedDive: second });
    // from any other view the back view is the logbook
    expect(go(frameOn("Journal"), { view: "GearUsage", id: first }).backView).toBe("Logbook");
  });

  it("freezes the subject of an edit screen, so a later snapshot does not change it under the form", () => {
    const editing = go(frameOn("Dive"), { view: "DiveEdit", id: first });
    expect(editing.frozen).toEqual({ dive: library.records[0] });
    expect(go(frameOn("Gear"), { view: "GearService", id: "g1" }).frozen).toEqual({ gear: library.gear[0] });
    expect(go(frameOn("Critters"), { view: "CritterEdit", id: "c1" }).frozen).toEqual({ critter: library.critters[0] });
    expect(go(frameOn("Critters"), { view: "SightingEdit", id: "x1" }).frozen).toEqual({ sighting: library.sightings[0] });
    expect(go(editing, { view: "Journal" }).frozen).toEqual({});
  });

  it("records each view's own selection", () => {
    expect(go(frameOn("Gear"), { view: "GearEdit", seed: { name: "Fins" } })).toMatchObject({ gearItem: null, gearSeed: { name: "Fins" } });
    expect(go(frameOn("Dive"), { view: "CritterEdit", extras: { diveId: first, ids: [first] } }).context).toEqual({ diveId: first });
    expect(go(frameOn("Critters"), { view: "SightingEdit", id: "x1", extras: { critterId: "c1" } }))
      .toMatchObject({ sighting: "x1", context: { critterId: "c1" } });
    expect(go(frameOn("Stories"), { view: "TripEditor", id: "t1" })).toMatchObject({ view: "TripEditor", trip: "t1", selectedDive: null });
    expect(go(frameOn("Logbook"), { view: "BatchDelete", extras: { ids: [first, second] } }).batchIds).toEqual([first, second]);
    expect(go(frameOn("Logbook"), { view: "Dive", id: first }).selectedDive).toBe(first);
  });

  it("shows the journal home for a name without a screen", () => {
    expect(go(frameOn("Logbook"), { view: "Nowhere" as never, id: first })).toMatchObject({ view: "Journal", selectedDive: first });
  });

  it("opens the content editor for \"Trip\" and \"TripEdit\": the trip's seed, or a new trip", () => {
    const trip = go(frameOn("Trips", { error: "old" }), { view: "Trip", id: "t1" });
    expect(trip).toMatchObject({ view: "ContentEditor", editorSeed: { kind: "trip", id: "t1", trip: library.trips[0] }, error: "" });
    const fresh = go(frameOn("Trips"), { view: "TripEdit" });
    expect(fresh.editorSeed).toMatchObject({ kind: "trip", trip: null });
    expect(fresh.editorSeed?.id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it("drops a prepared import", () => {
    const reviewing = frameOn("ImportPreview", { preparedImport: { version: 1, plan: {} as never, inventory: {} as never, fileName: "a.uddf" } });
    expect(go(reviewing, { view: "Logbook" }).preparedImport).toBeNull();
  });
});

/** A frame that has been used: selections, seeds, settings and scroll memories all set. */
function usedFrame(): FrameState {
  return frameOn("You", {
    selectedDive: first, listSelection: second, gearItem: "g1", gearSeed: {}, critter: "c1", sighting: "x1",
    context: { diveId: first }, trip: "t1", tripLogbookSeed: {}, editorSeed: { kind: "trip", id: "t1", trip: null },
    batchIds: [first], frozen: { dive: library.records[0] }, backView: "Statistics", error: "e", notice: "n",
    diveList: { query: "reef", filter: "published", oldestFirst: true, limit: 300 },
    statistics: { period: 2024, selection: { kind: "activity", key: "2024-03" }, limit: 50 }, scroll: { Logbook: 10, Statistics: 20 },
    preparedImport: { version: 2, plan: {} as never, inventory: {} as never, fileName: "b.fit" },
  });
}

const other: Snapshot = { ...localLibrary(), revision: 8_589_934_592, records: [], drafts: [], trips: [], tripDrafts: [], gear: [],
  gearServices: [], critters: [], sightings: [] };

const cleared = {
  selectedDive: null, listSelection: null, gearItem: null, gearSeed: null, critter: null, sighting: null, context: {}, trip: null,
  tripLogbookSeed: null, editorSeed: null, batchIds: [], frozen: {},
  diveList: { query: "", filter: "all", oldestFirst: false, limit: 100 }, statistics: { period: null, selection: null, limit: 25 },
  scroll: { Logbook: 0, Statistics: 0 },
};

describe("changing the active library", () => {
  it("a logbook change keeps nothing of the old logbook and stays on You", () => {
    const state = changeLogbook(usedFrame(), other, false);
    expect(state).toMatchObject({ ...cleared, snapshot: other, error: "", notice: "", view: "You", preparedImport: null });
  });

  it("a logbook opened elsewhere shows its dive list", () => {
    expect(changeLogbook(usedFrame(), other, true).view).toBe("Logbook");
  });

  it("a restore resets the same, returns dives to the logbook and stays on the backups screen", () => {
    const state = afterRestore({ ...usedFrame(), view: "Backups" }, other);
    expect(state).toMatchObject({ ...cleared, snapshot: other, notice: "", backView: "Logbook", view: "Backups" });
  });
});

describe("the account's logbooks", () => {
  const read = [{ id: "l1", name: "Read from the cloud", legacySiteId: null }];
  const stored = (userId: string) => [{ id: "l2", name: `Stored for ${userId}`, legacySiteId: null }];

  it.each([
    ["a first user gets the list stored for them", null, "u1", { userId: "u1", list: stored("u1") }],
    ["the same user keeps the list read since", { userId: "u1", list: read }, "u1", { userId: "u1", list: read }],
    ["another user gets theirs", { userId: "u1", list: read }, "u2", { userId: "u2", list: stored("u2") }],
    ["signing out leaves none", { userId: "u1", list: read }, null, null],
  ])("%s", (_what, before, userId, after) => {
    expect(forAccountUser(frameOn("Account", { accountLogbooks: before }), userId, stored).accountLogbooks).toEqual(after);
  });
});

describe("writes that end a screen", () => {
  it("a dive added by hand is selected and shown, stepping through all dives", () => {
    const state = diveAdded(frameOn("DiveNew", { backView: "Statistics" }), library, second);
    expect(state).toMatchObject({
      notice: "Dive added to your logbook.", selectedDive: second, backView: "Logbook", diveOrder: [first, second], view: "Dive",
    });
  });

  it("saved details, a batch edit and a deletion leave their notices", () => {
    expect(detailsSaved(frameOn("DiveEdit"), library)).toMatchObject({ notice: "Dive details saved.", view: "Dive" });
    expect(batchSaved(frameOn("BatchEdit"), library, 3)).toMatchObject({ notice: "Changes saved for 3 dives.", view: "Logbook" });
    const deleted = diveDeleted(frameOn("Dive", { selectedDive: first, backView: "Statistics" }), library);
    expect(deleted).toMatchObject({ notice: "Dive log deleted.", selectedDive: null, view: "Statistics" });
    const tripGone = tripDeleted(openEditor(frameOn("Trips"), { kind: "trip", id: "t", trip: null }), library);
    expect(tripGone).toMatchObject({ notice: "Trip deleted.", editorSeed: null, view: "Trips" });
  });
});

describe("the way back from a stand-in", () => {
  it("returns to the views left behind in turn, keeping the dive page's dive, back view and order", () => {
    const onDive = go(go(frameOn("Statistics"), { view: "Dive", id: second, extras: { ids: [second] } }), { view: "DiveEdit", id: second });
    expect(onDive.cameFrom).toEqual(["Statistics", "Dive"]);
    const back = returnBack(onDive);
    expect(back).toMatchObject({ view: "Dive", selectedDive: second, backView: "Statistics", diveOrder: [second], cameFrom: ["Statistics"] });
    expect(returnBack(back).view).toBe("Statistics");
    // with nothing left behind, the journal home
    expect(returnBack(frameOn("Stories")).view).toBe("Journal");
  });

  it("counts the content editor as a view left behind, and a view opened again as no move", () => {
    const editing = openEditor(go(frameOn("Logbook"), { view: "Dive", id: first }), { kind: "story", id: "s", data: null } as never);
    expect(editing.cameFrom).toEqual(["Logbook", "Dive"]);
    expect(go(frameOn("Gear"), { view: "Gear" }).cameFrom).toEqual([]);
    expect(changeLogbook(editing, library, false).cameFrom).toEqual([]);
  });
});
