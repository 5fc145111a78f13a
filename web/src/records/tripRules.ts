// What the trip pages derive: a trip's dives, date state and date text, and the one list that merges the
// local trips, the trip working copies saved on this computer and the cloud account's trips.

import type { DiveRecord } from "../library/model";
import { formatDate } from "../preferences/dates";
import { diveDay, divesOf, type DiveUsage } from "./diveRules";
import type { Trip } from "./trips";

export function newTrip(): Trip {
  return { id: crypto.randomUUID(), name: "", description: "", location: "", startsOn: "", endsOn: "", coverDataUrl: null, diveIds: [] };
}

export interface TripDives extends DiveUsage {
  /** The deepest of the dives, null without dives. */
  maxDepthM: number | null;
}

/** The trip's dives, oldest first. */
export function tripDives(trip: Pick<Trip, "diveIds">, records: readonly DiveRecord[]): TripDives {
  const usage = divesOf(trip.diveIds, records, "oldest");
  const depths = usage.dives.map((dive) => dive.sidecar.dive.maxDepthM);
  return { ...usage, maxDepthM: depths.length > 0 ? Math.max(...depths) : null };
}

type TripDates = Pick<Trip, "startsOn" | "endsOn">;

/** Whether the dive's local calendar date lies within the dates the trip has set. */
export function withinTripDates(record: DiveRecord, dates: TripDates): boolean {
  const day = diveDay(record);
  return (dates.startsOn === "" || day >= dates.startsOn) && (dates.endsOn === "" || day <= dates.endsOn);
}

export function tripDateText({ startsOn, endsOn }: TripDates): string {
  if (startsOn !== "" && endsOn !== "") return startsOn === endsOn ? formatDate(startsOn) : `${formatDate(startsOn)} – ${formatDate(endsOn)}`;
  if (startsOn !== "") return `From ${formatDate(startsOn)}`;
  if (endsOn !== "") return `Until ${formatDate(endsOn)}`;
  return "Dates to be decided";
}

export type TripDateState = "Past" | "Upcoming" | "Current" | "Dates not set";

/** The trip's state on the day, dates compared as text; the first rule that holds decides. */
export function tripDateState({ startsOn, endsOn }: TripDates, today: string): TripDateState {
  if (endsOn !== "" && endsOn < today) return "Past";
  if (startsOn > today) return "Upcoming";
  if (startsOn !== "" && (endsOn === "" || endsOn >= today)) return endsOn === "" && startsOn < today ? "Past" : "Current";
  if (endsOn === today) return "Current";
  return "Dates not set";
}

// The merged list.

/** A trip working copy as the list reads it (the store's JSON form). */
export interface TripCopy {
  kind: "trip" | "story";
  id: string;
  siteId: string;
  originKey: string | null;
  data: Record<string, unknown>;
  baseData: Record<string, unknown> | null;
  baseRevision: string | null;
  coverDataUrl: string | null;
  recovery: { originalId: string; source: "local" | "cloud"; savedAt: string } | null;
}

/** A trip of the cloud account as the list reads it. */
export interface CloudTrip {
  id: string;
  role?: string;
  site_id?: string;
  name?: string;
  location?: string;
  starts_on?: string;
  ends_on?: string;
  cover_url?: string | null;
  host_name?: string;
}

export interface TripEntry {
  key: string;
  copy: TripCopy | null;
  cloud: CloudTrip | null;
  local: Trip | null;
  name: string;
  location: string;
  startsOn: string;
  endsOn: string;
  cover: string | null;
  /** The host's name, for a trip the site joined as participant. */
  host: string | null;
  /** Whether the working copy holds changes not yet synced. */
  changed: boolean;
}

const shownFields = ["name", "location", "starts_on", "ends_on", "cover_url"] as const;
const textOf = (value: unknown): string => (typeof value === "string" ? value : "");

/** Whether the copy was saved on this computer since its last sync (or was never synced). */
export function hasLocalChanges(copy: TripCopy): boolean {
  if (copy.baseRevision === null || copy.coverDataUrl !== null) return true;
  return shownFields.some((field) => copy.data[field] !== (copy.baseData ?? {})[field]);
}

const hostedHere = (trip: CloudTrip, site: string): boolean => trip.role === "organizer" && (trip.site_id ?? site) === site;

function entry(key: string, copy: TripCopy | null, cloud: CloudTrip | null, local: Trip | null, site: string): TripEntry {
  const changed = copy !== null && hasLocalChanges(copy);
  const fromCopy = copy !== null && (cloud === null || changed);
  const data: Record<string, unknown> = fromCopy ? copy.data : {};
  const pick = (field: "name" | "location" | "starts_on" | "ends_on", localValue: string | undefined) =>
    fromCopy ? textOf(data[field]) : cloud ? textOf(cloud[field]) : localValue ?? "";
  const cover = fromCopy ? copy.coverDataUrl ?? (textOf(data.cover_url) || null) : cloud ? cloud.cover_url ?? null : local?.coverDataUrl ?? null;
  return {
    key, copy, cloud, local, changed, cover,
    name: pick("name", local?.name) || "Untitled trip",
    location: pick("location", local?.location),
    startsOn: pick("starts_on", local?.startsOn),
    endsOn: pick("ends_on", local?.endsOn),
    host: cloud && !hostedHere(cloud, site) ? cloud.host_name ?? null : null,
  };
}

export interface MergedTrips {
  entries: TripEntry[];
  /** Recovery copies that were never synced, listed apart as saved versions. */
  savedVersions: TripCopy[];
}

/** Whether the copy is the site's side of the local trip: by its origin key, or by the trip's id without one. */
export function linksTrip(copy: Pick<TripCopy, "id" | "originKey">, trip: Pick<Trip, "id">): boolean {
  return copy.originKey === null ? copy.id === trip.id : copy.originKey === `trip:${trip.id}`;
}

/** One list of trips by key: "page:" for copies and cloud trips, "shared:" for another site's trip, "local:" for local trips. */
export function mergeTrips(site: string, copies: readonly TripCopy[], cloudTrips: readonly CloudTrip[], localTrips: readonly Trip[]): MergedTrips {
  const ofSite = copies.filter((copy) => copy.kind === "trip" && copy.siteId === site);
  const savedVersions = ofSite.filter((copy) => copy.recovery !== null && copy.baseRevision === null);
  const listed = ofSite.filter((copy) => !savedVersions.includes(copy));
  const byKey = new Map<string, { copy: TripCopy | null; cloud: CloudTrip | null; local: Trip | null }>();
  for (const copy of listed) byKey.set(`page:${copy.id}`, { copy, cloud: null, local: null });
  for (const cloud of cloudTrips) {
    const key = `page:${cloud.id}`;
    const held = byKey.get(key);
    if (held && !hostedHere(cloud, site)) byKey.set(`shared:${cloud.id}`, { copy: null, cloud, local: null });
    else byKey.set(key, { copy: held?.copy ?? null, cloud, local: null });
  }
  for (const local of localTrips) {
    const copy = listed.find((candidate) => linksTrip(candidate, local));
    const key = copy ? `page:${copy.id}` : `local:${local.id}`;
    byKey.set(key, { ...(byKey.get(key) ?? { copy: null, cloud: null }), local });
  }
  return {
    entries: [...byKey].map(([key, held]) => entry(key, held.copy, held.cloud, held.local, site)),
    savedVersions,
  };
}

export const tripFilters = ["All", "Upcoming", "Current", "Past"] as const;
export type TripFilter = (typeof tripFilters)[number];

/** The entries a filter and search keep; "All" keeps trips whose dates are not set. */
export function filterTrips(entries: readonly TripEntry[], filter: TripFilter, search: string, today: string): TripEntry[] {
  const wanted = search.trim().toLowerCase();
  return entries.filter((trip) =>
    (filter === "All" || tripDateState(trip, today) === filter) &&
    `${trip.name} ${trip.location}`.toLowerCase().includes(wanted));
}
