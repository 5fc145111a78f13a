// The frame's state and its pure transitions: what navigation records, what a logbook change or a restore
// resets, and what the writes that end a screen leave behind. The busy, dirty and sync flags live beside
// this state (flags.ts), because the close guard reads them at the moment a request arrives.

import type { PreparedImport } from "../computers/ImportPreview";
import type { Critter, GearItem, Sighting } from "../library/inventory";
import type { DiveRecord } from "../library/model";
import type { Snapshot } from "../library/snapshot";
import { type EditorSeed, tripSeed } from "../publishing/editorSeeds";
import { type AccountLogbookEntry, batchEditNotice, diveOrder, type AccountLogbooks, writeNotices } from "./navigation";
import { type BackView, shownView, type View, type ViewRequest } from "./views";

/** What a form was opened from. */
export interface FormContext {
  diveId?: string;
  critterId?: string;
}

/** What a screen may pass along with a navigation: the ordered dive ids of a list, or a form's context. */
export interface NavigationExtras extends FormContext {
  ids?: readonly string[];
}

/** The subject an edit screen was opened for, kept while the snapshot changes under it. */
export interface FrozenSubject {
  dive?: DiveRecord;
  gear?: GearItem;
  critter?: Critter;
  sighting?: Sighting;
}

export interface DiveListSettings {
  query: string;
  filter: "all" | "published" | "needs-story";
  oldestFirst: boolean;
  limit: number;
}

export interface StatisticsSettings {
  period: number | "all" | null;
  selection: { kind: "activity" | "depth" | "place" | "mode"; key: string } | null;
  limit: number;
}

export type { PreparedImport };

export interface FrameState {
  snapshot: Snapshot;
  loading: boolean;
  loaded: boolean;
  error: string;
  notice: string;
  view: View;
  backView: BackView;
  diveOrder: string[];
  selectedDive: string | null;
  listSelection: string | null;
  gearItem: string | null;
  gearSeed: unknown;
  critter: string | null;
  sighting: string | null;
  context: FormContext;
  trip: string | null;
  tripLogbookSeed: unknown;
  editorSeed: EditorSeed | null;
  batchIds: string[];
  frozen: FrozenSubject;
  diveList: DiveListSettings;
  statistics: StatisticsSettings;
  /** The window's vertical scroll position last left on each list. */
  scroll: Record<BackView, number>;
  accountLogbooks: AccountLogbooks | null;
  /** The views left for the one shown, the most recent last: where a stand-in's "← Back" returns. */
  cameFrom: View[];
  footerLabel: string;
  preparedImport: PreparedImport | null;
  /** The import review's error: a refused commit or refresh. */
  reviewError: string;
  /** The field the dive form opens at. */
  formFocus: "notes" | "location" | null;
}

const initialDiveList = (): DiveListSettings => ({ query: "", filter: "all", oldestFirst: false, limit: 100 });
const initialStatistics = (): StatisticsSettings => ({ period: null, selection: null, limit: 25 });

/** Every selection, seed, batch and context cleared, as a new library starts. */
const noSelection = {
  cameFrom: [] as View[], selectedDive: null, listSelection: null, gearItem: null, gearSeed: null, critter: null, sighting: null, context: {},
  trip: null, tripLogbookSeed: null, editorSeed: null, batchIds: [], frozen: {},
} satisfies Partial<FrameState>;

export function initialFrame(snapshot: Snapshot): FrameState {
  return {
    snapshot, loading: true, loaded: false, error: "", notice: "", view: "Journal", backView: "Logbook", diveOrder: [],
    ...noSelection, diveList: initialDiveList(), statistics: initialStatistics(), scroll: { Logbook: 0, Statistics: 0 },
    accountLogbooks: null, footerLabel: "Quorvel · Desktop", preparedImport: null, reviewError: "", formFocus: null,
  };
}

/**
 * The account's logbooks once the page hears who is signed in: kept while it is the same user, the list
 * stored for another user (until the account screen reads the cloud's), none once signed out.
 */
export function forAccountUser(state: FrameState, userId: string | null,
  stored: (userId: string) => AccountLogbookEntry[]): FrameState {
  if (userId === null) return state.accountLogbooks === null ? state : { ...state, accountLogbooks: null };
  if (state.accountLogbooks?.userId === userId) return state;
  return { ...state, accountLogbooks: { userId, list: stored(userId) } };
}

/** The subject of the edit screen a navigation opens, looked up in the snapshot it opens on. */
function frozenFor(snapshot: Snapshot, view: ViewRequest, id: string | undefined): FrozenSubject {
  const find = <T extends { id: string }>(list: readonly T[]): T | undefined => list.find((entry) => entry.id === id);
  switch (view) {
    case "DiveEdit":
    case "GearUsage":
      return { dive: find(snapshot.records) };
    case "GearEdit":
    case "GearService":
      return { gear: find(snapshot.gear) };
    case "CritterEdit":
      return { critter: find(snapshot.critters) };
    case "SightingEdit":
      return { sighting: find(snapshot.sightings) };
    default:
      return {};
  }
}

/** Leaving the shown screen for another: the target's subject frozen, any prepared import dropped, a list's scroll kept. */
export function leaveFor(state: FrameState, view: ViewRequest, id: string | undefined, scrollY: number): FrameState {
  const scroll = state.view === "Logbook" || state.view === "Statistics" ? { ...state.scroll, [state.view]: scrollY } : state.scroll;
  return { ...state, frozen: frozenFor(state.snapshot, view, id), preparedImport: null, scroll };
}

export interface NavigationRequest {
  view: ViewRequest;
  id?: string;
  seed?: unknown;
  extras?: NavigationExtras;
}

const diveViews = new Set<string>(["Dive", "DiveEdit", "GearUsage"]);

const cameFromLimit = 20;

/** The views left behind once `view` shows: the shown one added, unless the view stays the same. */
function leaving(state: FrameState, view: View): View[] {
  if (view === state.view) return state.cameFrom;
  return [...state.cameFrom, state.view].slice(-cameFromLimit);
}

/** A confirmed navigation, once the screen has been left (leaveFor): the view shown and what it selects. */
export function openView(state: FrameState, request: NavigationRequest): FrameState {
  const next = selectFor(state, request);
  return { ...next, cameFrom: leaving(state, next.view) };
}

function selectFor(state: FrameState, { view, id, seed, extras }: NavigationRequest): FrameState {
  let next: FrameState = { ...state, error: "" };
  if ((view === "Dive" || view === "GearUsage") && !diveViews.has(state.view)) {
    next.backView = state.view === "Statistics" ? "Statistics" : "Logbook";
    next.diveOrder = diveOrder(state.snapshot.records, extras?.ids);
  }
  if (view === "Trip" || view === "TripEdit") return { ...next, editorSeed: tripSeed(state.snapshot, id), view: "ContentEditor" };
  switch (view) {
    case "TripEditor":
      next.trip = id ?? null;
      break;
    case "GearDetail":
    case "GearEdit":
    case "GearService":
      next = { ...next, gearItem: id ?? null, gearSeed: seed ?? null, context: contextOf(extras) };
      break;
    case "CritterDetail":
    case "CritterEdit":
      next = { ...next, critter: id ?? null, context: contextOf(extras) };
      break;
    case "SightingEdit":
      next = { ...next, sighting: id ?? null, context: contextOf(extras) };
      break;
    case "BatchEdit":
    case "BatchDelete":
      next.batchIds = [...(extras?.ids ?? [])];
      break;
    case "TripLogbook":
      next.tripLogbookSeed = seed ?? null;
      break;
    case "ContentEditor":
      if (seed !== undefined) next.editorSeed = seed as EditorSeed;
      break;
    case "DiveEdit":
      next.formFocus = seed === "notes" || seed === "location" ? seed : null;
      if (id !== undefined) next.selectedDive = id;
      break;
    default:
      if (id !== undefined) next.selectedDive = id;
  }
  return { ...next, view: shownView(view) };
}

const contextOf = (extras: NavigationExtras | undefined): FormContext => ({
  ...(extras?.diveId !== undefined ? { diveId: extras.diveId } : {}),
  ...(extras?.critterId !== undefined ? { critterId: extras.critterId } : {}),
});

/** The content editor opened on a seed, once the screen has been left. */
export function openEditor(state: FrameState, seed: EditorSeed): FrameState {
  return { ...state, editorSeed: seed, view: "ContentEditor", error: "", cameFrom: leaving(state, "ContentEditor") };
}

/**
 * Back to the view the shown one was opened from, with the selections it had (a dive page keeps its dive,
 * back view and order); the journal home when nothing was left behind.
 */
export function returnBack(state: FrameState): FrameState {
  const view = state.cameFrom[state.cameFrom.length - 1] ?? "Journal";
  return { ...state, view, cameFrom: state.cameFrom.slice(0, -1), error: "" };
}

/** Where the window scrolls after a change of view or selection: a list's remembered position, else the top. */
export function scrollTarget(state: FrameState): number {
  return state.view === "Logbook" || state.view === "Statistics" ? state.scroll[state.view] : 0;
}

/** Another logbook became active: nothing of the old one's selections or settings remains. */
export function changeLogbook(state: FrameState, snapshot: Snapshot, openedElsewhere: boolean): FrameState {
  return {
    ...state, ...noSelection, preparedImport: null, diveList: initialDiveList(), statistics: initialStatistics(),
    scroll: { Logbook: 0, Statistics: 0 }, snapshot, error: "", notice: "", view: openedElsewhere ? "Logbook" : state.view,
  };
}

/** A backup replaced the library: the same resets, and the backups screen stays. */
export function afterRestore(state: FrameState, snapshot: Snapshot): FrameState {
  return {
    ...state, ...noSelection, diveList: initialDiveList(), statistics: initialStatistics(), backView: "Logbook",
    scroll: { Logbook: 0, Statistics: 0 }, snapshot, notice: "",
  };
}

/** A dive entered by hand was saved: it is selected and shown, stepping through all dives. */
export function diveAdded(state: FrameState, snapshot: Snapshot, diveId: string): FrameState {
  return {
    ...state, snapshot, notice: writeNotices.diveAdded, selectedDive: diveId, backView: "Logbook",
    diveOrder: diveOrder(snapshot.records), view: "Dive", error: "",
  };
}

/** A dive's details were saved: its page shows again. */
export function detailsSaved(state: FrameState, snapshot: Snapshot): FrameState {
  return { ...state, snapshot, notice: writeNotices.detailsSaved, view: "Dive", error: "" };
}

/** A batch edit was saved: the list shows again. */
export function batchSaved(state: FrameState, snapshot: Snapshot, count: number): FrameState {
  return { ...state, snapshot, notice: batchEditNotice(count), view: "Logbook", batchIds: [], error: "" };
}

/** A dive was deleted: it is no longer selected, and a dive page gives way to the list it was opened from. */
export function diveDeleted(state: FrameState, snapshot: Snapshot): FrameState {
  const view = diveViews.has(state.view) ? state.backView : state.view;
  return { ...state, snapshot, notice: writeNotices.diveDeleted, selectedDive: null, view, error: "" };
}

/** A trip was deleted: the trip list shows what is left. */
export function tripDeleted(state: FrameState, snapshot: Snapshot): FrameState {
  return { ...state, snapshot, notice: writeNotices.tripDeleted, editorSeed: null, trip: null, view: "Trips", error: "" };
}

/** An import was prepared: its review shows, with no error and no notice left from reading it. */
export function importShown(state: FrameState, prepared: PreparedImport): FrameState {
  return {
    ...state, preparedImport: prepared, reviewError: "", notice: "", error: "", view: "ImportPreview",
    cameFrom: leaving(state, "ImportPreview"),
  };
}

/** The notice after an import: "dives" even for one, as the diver reads it next to the count. */
export const importNotice = (added: number, updated: number): string => `${added} dives added · ${updated} updated · Import saved.`;

/** An import was saved: the logbook shows with the first saved dive selected. */
export function importCommitted(state: FrameState, snapshot: Snapshot, firstId: string | null, added: number, updated: number): FrameState {
  return {
    ...state, snapshot, preparedImport: null, reviewError: "", notice: importNotice(added, updated), view: "Logbook", error: "",
    ...(firstId === null ? {} : { listSelection: firstId, selectedDive: firstId }), cameFrom: leaving(state, "Logbook"),
  };
}

/** The review was closed without importing. */
export function importDropped(state: FrameState): FrameState {
  return { ...state, preparedImport: null, reviewError: "", view: "Logbook", error: "", cameFrom: leaving(state, "Logbook") };
}
