// Which page a trip opens in. A trip the bound site knows (listed by the account, or whose working copy
// has been synced) opens on the site's trip page, addressed by the site's id for it; any other trip, and
// every trip of a library without a site, opens in the local trip form.

import type { TripEditorSeed } from "./editorSeeds";
import type { WorkingCopy } from "./workingCopy";

export type TripRoute = { page: "publishing"; tripId: string } | { page: "form" };

type CopyFacts = Pick<WorkingCopy, "kind" | "id" | "siteId" | "originKey" | "baseRevision">;

/** Whether the copies must be read to decide: only a bound library's trip not already known to be on the site. */
export function needsCopies(siteId: string, seed: TripEditorSeed): boolean {
  return siteId !== "local" && !seed.onSite;
}

export function tripRoute(siteId: string, seed: TripEditorSeed, copies: readonly CopyFacts[]): TripRoute {
  if (siteId === "local") return { page: "form" };
  if (seed.onSite) return { page: "publishing", tripId: seed.id };
  const localKey = seed.trip ? `trip:${seed.trip.id}` : null;
  const synced = copies.find((copy) =>
    copy.kind === "trip" && copy.siteId === siteId && copy.baseRevision !== null &&
    (copy.id === seed.id || (localKey !== null && copy.originKey === localKey)));
  return synced ? { page: "publishing", tripId: synced.id } : { page: "form" };
}
