// Which page a trip opens in. A trip the bound site knows (listed by the account, or whose working copy
// has been synced) opens on the site's trip page, addressed by the site's id for it; any other trip, and
// every trip of a library without a site, opens in the local trip form. A site trip with a local trip in
// this library names it, so its page can lead to the trip form.

import { linksTrip } from "../records/tripRules";
import type { Trip } from "../records/trips";
import type { TripEditorSeed } from "./editorSeeds";
import type { WorkingCopy } from "./workingCopy";

export type TripRoute = { page: "publishing"; tripId: string; localTrip: Trip | null } | { page: "form" };

type CopyFacts = Pick<WorkingCopy, "kind" | "id" | "siteId" | "originKey" | "baseRevision">;

/** Whether the copies must be read to decide: only a bound library's trip not already known to be on the site. */
export function needsCopies(siteId: string, seed: TripEditorSeed): boolean {
  return siteId !== "local" && !seed.onSite;
}

export function tripRoute(siteId: string, seed: TripEditorSeed, copies: readonly CopyFacts[], trips: readonly Trip[] = []): TripRoute {
  if (siteId === "local") return { page: "form" };
  if (seed.onSite) return { page: "publishing", tripId: seed.id, localTrip: null };
  const localKey = seed.trip ? `trip:${seed.trip.id}` : null;
  const synced = copies.find((copy) =>
    copy.kind === "trip" && copy.siteId === siteId && copy.baseRevision !== null &&
    (copy.id === seed.id || (localKey !== null && copy.originKey === localKey)));
  if (!synced) return { page: "form" };
  const localTrip = seed.trip ?? trips.find((trip) => linksTrip(synced, trip)) ?? null;
  return { page: "publishing", tripId: synced.id, localTrip };
}
