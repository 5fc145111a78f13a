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

/** The copy of the site that links this trip, if the store holds one. */
export function linkedCopy(copies: readonly unknown[], site: string, tripId: string): StoredTripCopy | null {
  return copies.filter(isStoredCopy).find((copy) => copy.kind === "trip" && copy.siteId === site && copy.originKey === `trip:${tripId}`) ?? null;
}

/** A new trip working copy of the trip, as the content editor starts one: never saved, never synced. */
export function newTripCopy(site: string, trip: Trip) {
  return {
    automaticAccountSave: false, recovery: null, coverDataUrl: null, mediaBase: null, publishedAt: null,
    id: crypto.randomUUID(), kind: "trip", siteId: site, originKey: `trip:${trip.id}`,
    data: { name: trip.name, location: trip.location, starts_on: trip.startsOn, ends_on: trip.endsOn },
    baseData: null, baseRevision: null, revision: 0,
  };
}

/** Deletes the trip from the library of the snapshot and answers the library after it. */
export async function deleteLocalTrip(snapshot: Snapshot, trip: Trip): Promise<Snapshot> {
  const site = snapshot.sync.binding?.siteId ?? "local";
  let copy = linkedCopy(await invoke("load_working_copies"), site, trip.id);
  const args = (held: StoredTripCopy) => ({ id: held.id, revision: held.revision, libraryRevision: snapshot.revision });
  if (copy?.baseRevision != null) {
    const scope = heldRevision();
    try {
      const request = { kind: "deleteTrip", ...args(copy) };
      return validateSnapshot(await invoke("account_request", { request, ...(scope === null ? {} : { libraryScope: scope }) }));
    } catch (reason) {
      throw new Error(failureText(reason)); // an account failure carries its sentence as its message
    }
  }
  if (copy === null) {
    const saved = await invoke("save_working_copy", { copy: newTripCopy(site, trip) });
    if (!isStoredCopy(saved)) throw new Error("The trip could not be prepared for deletion. Nothing was deleted.");
    copy = saved;
  }
  return validateSnapshot(await invoke("delete_local_trip", args(copy)));
}
