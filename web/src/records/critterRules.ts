// What the critter pages derive from the sightings at every render: which critters are seen and which are on
// the wish list, the list's filters, a critter's removed sightings, a dive's sightings and the pair rule.
// Removed sightings never count as seen.

import { type Critter, critterGroupLabels, type Sighting } from "../library/inventory";
import type { DiveRecord } from "../library/model";

/** The critters with at least one sighting that is not removed. */
export function seenSet(sightings: readonly Sighting[]): Set<string> {
  return new Set(sightings.filter((entry) => !entry.removed).map((entry) => entry.critterId));
}

export const critterTabs = {
  all: "All critters",
  seen: "Seen",
  wish: "Wish list",
  unidentified: "Needs identification",
} as const;

export interface CritterFilter {
  tab: keyof typeof critterTabs;
  search: string;
  group: keyof typeof critterGroupLabels | "all";
}

export const defaultCritterFilter: CritterFilter = { tab: "all", search: "", group: "all" };

/** The critters the list keeps, in the snapshot's order. */
export function filterCritters(critters: readonly Critter[], sightings: readonly Sighting[], filter: CritterFilter): Critter[] {
  const seen = seenSet(sightings);
  const tabs: Record<CritterFilter["tab"], (critter: Critter) => boolean> = {
    all: () => true,
    seen: (critter) => seen.has(critter.id),
    wish: (critter) => !seen.has(critter.id),
    unidentified: (critter) => critter.identification !== "confirmed",
  };
  const search = filter.search.toLowerCase();
  return critters.filter((critter) =>
    tabs[filter.tab](critter) && `${critter.name} ${critter.scientificName}`.toLowerCase().includes(search) &&
    (filter.group === "all" || critter.group === filter.group));
}

export const sightingsText = (count: number): string => `${count} ${count === 1 ? "sighting" : "sightings"}`;

export const quantityText = (quantity: number | null): string => (quantity === null ? "Count unknown" : `${quantity} observed`);

/** The critter's removed sightings whose dive is still in the snapshot, each with its dive. */
export function removedSightings(critterId: string, sightings: readonly Sighting[], records: readonly DiveRecord[]) {
  const dives = new Map(records.map((record) => [record.id, record]));
  return sightings
    .filter((entry) => entry.critterId === critterId && entry.removed && dives.has(entry.diveId))
    .map((entry) => ({ ...entry, dive: dives.get(entry.diveId)! }));
}

/** The dive's sightings that are not removed, each with its critter. */
export function diveSightings(diveId: string, sightings: readonly Sighting[], critters: readonly Critter[]) {
  const byId = new Map(critters.map((critter) => [critter.id, critter]));
  return sightings
    .filter((entry) => entry.diveId === diveId && !entry.removed && byId.has(entry.critterId))
    .map((entry) => ({ ...entry, critter: byId.get(entry.critterId)! }));
}

/** Another stored sighting of the same critter on the same dive, removed or not. */
export function otherSighting(sighting: Pick<Sighting, "id" | "critterId" | "diveId">, sightings: readonly Sighting[]): Sighting | undefined {
  if (sighting.critterId === "" || sighting.diveId === "") return undefined;
  return sightings.find((entry) => entry.id !== sighting.id && entry.critterId === sighting.critterId && entry.diveId === sighting.diveId);
}

export const pairTakenSentence = "A sighting already exists for this critter and dive. Open it below to edit or restore.";

/** What the sighting form says of an existing sighting of its pair. */
export const otherSightingText = (other: Sighting): string =>
  other.removed ? "A removed sighting exists for this pair." : "You have already recorded this encounter.";

/** A count typed in the form: empty means unknown; anything else is passed on as typed, for the check to judge. */
export function readQuantity(text: string): number | null {
  const trimmed = text.trim();
  return trimmed === "" ? null : Number(trimmed);
}
