// What the content editor opens: a story or trip working copy, found among the site's saved copies or
// made new. The story editor itself is not built yet; the frame already opens it with these seeds.

import { invoke } from "../invoke";
import type { Snapshot } from "../library/snapshot";
import type { Trip } from "../records/trips";

/** A saved story or trip working copy, as far as choosing one needs it. */
export interface WorkingCopySummary {
  kind: "story" | "trip";
  id: string;
  siteId: string;
  originKey: string | null;
}

export type EditorSeed =
  | { kind: "story"; id: string; originKey?: string; data?: unknown }
  | { kind: "trip"; id: string; trip: Trip | null; onSite?: boolean; details?: boolean };

/**
 * A trip seed: `onSite` marks a trip the account listed, which has no working copy here to say so;
 * `details` opens a synced local trip in the trip form rather than on its site page.
 */
export type TripEditorSeed = Extract<EditorSeed, { kind: "trip" }>;

/** The saved working copies of the site ("local" without a binding); rejects with the native sentence. */
export async function loadWorkingCopyList(siteId: string): Promise<WorkingCopySummary[]> {
  const copies = (await invoke("load_working_copies")) as WorkingCopySummary[];
  return copies.filter((copy) => copy.siteId === siteId);
}

/** The key that ties a dive's or trip's separate story to it, scoped to the logbook unless it is a legacy site. */
export function originKey(snapshot: Snapshot, view: "Editor" | "TripEditor", id: string): string {
  const key = `${view}:${id}`;
  const logbook = snapshot.logbook;
  return logbook && logbook.origin !== "legacy-site" ? `logbook:${logbook.id}:${key}` : key;
}

/** The story seed of a dive's or trip's story view: its existing working copy, else a new one. */
export function storySeed(snapshot: Snapshot, copies: readonly WorkingCopySummary[], view: "Editor" | "TripEditor", id: string): EditorSeed {
  const key = originKey(snapshot, view, id);
  const copy = copies.find((candidate) => candidate.kind === "story" && candidate.originKey === key);
  return copy ? { kind: "story", id: copy.id } : { kind: "story", id: crypto.randomUUID(), originKey: key };
}

/** The seed of a trip: the local trip with that id, or a new trip when none has it. */
export function tripSeed(snapshot: Snapshot, id: string | undefined): EditorSeed {
  const trip = snapshot.trips.find((candidate) => candidate.id === id);
  return trip ? { kind: "trip", id: trip.id, trip } : { kind: "trip", id: crypto.randomUUID(), trip: null };
}
