// The two sources of the trip list beside the snapshot's own trips: the trip working copies saved on this
// computer and, for a library bound to a site, the cloud account's trips. Each rejects with its sentence.

import { failureText } from "../errors";
import { invoke, native } from "../invoke";
import { heldRevision } from "../library/api";
import { loadWorkingCopyList } from "../publishing/editorSeeds";
import type { CloudTrip, TripCopy } from "./tripRules";

export async function loadTripCopies(site: string): Promise<TripCopy[]> {
  if (!native) return [];
  const copies = (await loadWorkingCopyList(site)) as unknown as TripCopy[];
  return copies.filter((copy) => copy.kind === "trip");
}

const isCloudTrip = (value: unknown): value is CloudTrip =>
  typeof value === "object" && value !== null && typeof (value as { id?: unknown }).id === "string";

/** The trips listed in the cloud's reply: the reply itself when it is a list, else its `series` or `trips`. */
export function readCloudTrips(reply: unknown): CloudTrip[] {
  const object = typeof reply === "object" && reply !== null ? (reply as Record<string, unknown>) : {};
  const list = Array.isArray(reply) ? reply : Array.isArray(object.series) ? object.series : Array.isArray(object.trips) ? object.trips : [];
  return list.filter(isCloudTrip);
}

export async function loadCloudTrips(): Promise<CloudTrip[]> {
  const scope = heldRevision();
  try {
    return readCloudTrips(await invoke("account_request", { request: { kind: "trips" }, ...(scope === null ? {} : { libraryScope: scope }) }));
  } catch (reason) {
    throw new Error(failureText(reason)); // an account failure carries its sentence as its message
  }
}
