// Deleting a local trip. The native side deletes a trip through its trip working copy, the copy the content
// editor keeps of it: the copy that links the trip ("trip:" and its id) goes with the trip record, its dive
// links and its draft, and a draft no story holds is kept as a story. A trip the content editor never held has
// no such copy yet, so the copy is saved first, as the editor would, and then deleted with the trip. A copy
// that reached the account is deleted there first, through the account request.

import { failureText } from "../errors";
import { invoke } from "../invoke";
import { heldRevision } from "../library/api";
import { type Snapshot, validateSnapshot } from "../library/snapshot";
import type { Trip } from "./trips";

/** A trip working copy as the deletion reads it from the store. */
interface StoredTripCopy {
  kind: string;
  id: string;
  siteId: string;
  originKey: string | null;
  revision: number;
  baseRevision: string | null;
}

const isStoredCopy = (value: unknown): value is StoredTripCopy => {
  const copy = value as Partial<StoredTripCopy> | null;
  return typeof copy === "object" && copy !== null && typeof copy.id === "string" && typeof copy.revision === "number";
};

/** A new trip working copy of the trip, as the content editor starts one: never saved, never synced. */
export function newTripCopy(site: string, trip: Trip) {
  return {
    automaticAccountSave: false, recovery: null, coverDataUrl: null, mediaBase: null, publishedAt: null,
    id: crypto.randomUUID(), kind: "trip", siteId: site, originKey: `trip:${trip.id}`,
    data: { name: trip.name, location: trip.location, starts_on: trip.startsOn, ends_on: trip.endsOn },
    baseData: null, baseRevision: null, revision: 0,
  };
}

/** Deletes one trip copy, through the account when it reached it, and answers the library after it. */
async function deleteCopy(snapshot: Snapshot, copy: StoredTripCopy): Promise<Snapshot> {
  const args = { id: copy.id, revision: copy.revision, libraryRevision: snapshot.revision };
  if (copy.baseRevision == null) return validateSnapshot(await invoke("delete_local_trip", args));
  const scope = heldRevision();
  try {
    const request = { kind: "deleteTrip", ...args };
    return validateSnapshot(await invoke("account_request", { request, ...(scope === null ? {} : { libraryScope: scope }) }));
  } catch (reason) {
    throw new Error(failureText(reason)); // an account failure carries its sentence as its message
  }
}

/** Deletes the trip from the library of the snapshot and answers the library after it. */
export async function deleteLocalTrip(snapshot: Snapshot, trip: Trip): Promise<Snapshot> {
  const site = snapshot.sync.binding?.siteId ?? "local";
  const copies = (await invoke("load_working_copies")).filter(isStoredCopy).filter((copy) => copy.kind === "trip" && copy.siteId === site);
  // The trip list shows a copy without an origin key as the trip of its id; on its own it deletes only
  // itself, so it goes first, and the trip record then goes with the copy that links it.
  const unlinked = copies.find((copy) => copy.originKey === null && copy.id === trip.id);
  const current = unlinked ? await deleteCopy(snapshot, unlinked) : snapshot;
  let linked = copies.find((copy) => copy.originKey === `trip:${trip.id}`);
  if (!linked) {
    const saved = await invoke("save_working_copy", { copy: newTripCopy(site, trip) });
    if (!isStoredCopy(saved)) throw new Error("The trip could not be prepared for deletion. Nothing more was deleted.");
    linked = saved;
  }
  return deleteCopy(current, linked);
}
