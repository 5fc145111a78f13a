// Pure rules of the frame's navigation: which header button is marked, the order a dive page's previous
// and next follow, the logbook name shown in the header, and the notices of writes that end a screen.

import { localDiveDay, type DiveRecord } from "../library/model";
import type { Snapshot } from "../library/snapshot";
import type { BackView } from "./views";

/** The main navigation's buttons, in order; each label is also the view it opens. */
export const navigationLabels = ["Journal", "Trips", "Logbook", "Statistics", "Critters", "Gear", "Stories"] as const;
export type NavigationLabel = (typeof navigationLabels)[number];

const markedBy: Record<string, NavigationLabel> = {
  CritterDetail: "Critters", CritterEdit: "Critters", SightingEdit: "Critters",
  BatchEdit: "Logbook", BatchDelete: "Logbook", ImportPreview: "Logbook", DiveNew: "Logbook",
  GearDetail: "Gear", GearEdit: "Gear", GearService: "Gear",
  Editor: "Stories", TripEditor: "Stories",
  Trip: "Trips", TripEdit: "Trips",
};

/** Views of one dive, marked under the list they were opened from. */
const diveViews = new Set(["Dive", "DiveEdit", "GearUsage"]);

/** The label of the main-navigation button marked "active" for this view, or null when none is. */
export function activeNavButton(view: string, backView: BackView): NavigationLabel | null {
  if ((navigationLabels as readonly string[]).includes(view)) return view as NavigationLabel;
  if (diveViews.has(view)) return backView;
  return markedBy[view] ?? null;
}

export type HeaderAction = "Cloud sync" | "Import dives" | "You";

/** The header's icon button of the area shown, or null. */
export function activeHeaderAction(view: string): HeaderAction | null {
  if (view === "Account") return "Cloud sync";
  if (view === "ComputerImport") return "Import dives";
  if (view === "You" || view === "Backups") return "You";
  return null;
}

const textOrder = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);
const numberOf = (record: DiveRecord): number | null | undefined => record.sidecar.dive.number;

function byTime(a: DiveRecord, b: DiveRecord): number {
  return textOrder(localDiveDay(a), localDiveDay(b)) || textOrder(a.sidecar.dive.startedAt, b.sidecar.dive.startedAt) ||
    textOrder(a.id, b.id);
}

/**
 * The dive ids a dive page steps through, ascending: the given ids (all dives when none are given), by dive
 * number when every one has a number, else by local date; ties by local date, start time, then id.
 */
export function diveOrder(records: readonly DiveRecord[], ids?: readonly string[]): string[] {
  const byId = new Map(records.map((record) => [record.id, record]));
  const chosen = ids ? [...new Set(ids)].flatMap((id) => byId.get(id) ?? []) : [...records];
  const numbered = chosen.every((record) => Number.isFinite(numberOf(record)));
  const compare = numbered ? (a: DiveRecord, b: DiveRecord) => numberOf(a)! - numberOf(b)! || byTime(a, b) : byTime;
  return chosen.sort(compare).map((record) => record.id);
}

/** One logbook of an account, as the web view keeps the account's list. */
export interface AccountLogbookEntry {
  id: string;
  name: string;
  legacySiteId: string | null;
}

/** The account logbook list the frame holds, for the user it was read for. */
export interface AccountLogbooks {
  userId: string;
  list: AccountLogbookEntry[];
}

export const unnamedLogbook = "This computer’s logbook";

/** The name of the active logbook as the header and the import bar show it. */
export function logbookName(snapshot: Snapshot, accountLogbooks: AccountLogbooks | null): string {
  const logbook = snapshot.logbook ?? null;
  const siteId = snapshot.sync.binding?.siteId.toLowerCase();
  const entry = logbook && accountLogbooks?.list.find((candidate) =>
    logbook.origin === "legacy-site"
      ? siteId !== undefined && candidate.legacySiteId?.toLowerCase() === siteId
      : candidate.id === logbook.id);
  return entry?.name || logbook?.name || snapshot.sync.binding?.siteName || unnamedLogbook;
}

/** Whether the library belongs to no account: no binding and a logbook of this computer (or none yet). */
export function isLocalLibrary(snapshot: Snapshot): boolean {
  return snapshot.sync.binding === null && (snapshot.logbook == null || snapshot.logbook.origin === "local");
}

/** The notices of writes that end a screen. */
export const writeNotices = {
  diveAdded: "Dive added to your logbook.",
  detailsSaved: "Dive details saved.",
  diveDeleted: "Dive log deleted.",
  tripDeleted: "Trip deleted.",
} as const;

export function batchEditNotice(count: number): string {
  return `Changes saved for ${count} ${count === 1 ? "dive" : "dives"}.`;
}

/** How the welcome and the header see the account: still being checked, signed in, signed out, or unreadable. */
export type AccountState = "checking" | "signed-in" | "signed-out" | "unavailable";

/** The status under the header's logbook name. */
export function logbookStatus(snapshot: Snapshot, account: AccountState, syncStatus: string): string {
  if (isLocalLibrary(snapshot)) return "On this computer";
  if (account === "signed-out") return "Sign in to sync";
  if (account === "signed-in") return syncStatus || "Cloud sync";
  return "Check account";
}

/** The class of the cloud button's dot for a sync status, or null when no dot is shown. */
export function syncDot(syncStatus: string): "syncing" | "synced" | "attention" | null {
  if (syncStatus === "" || syncStatus === "Cloud sync") return null;
  if (syncStatus === "Syncing…") return "syncing";
  return syncStatus === "Synced" ? "synced" : "attention";
}
