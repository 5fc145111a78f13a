// Adopting one cloud sync commit without reloading the library: the native side has already stored the
// record, linked it and folded the dives it absorbed; this repeats the same change on the snapshot shown.

import { fail } from "../errors";
import { type DiveRecord, isObject, validateRecord } from "./model";
import type { Link, Snapshot } from "./snapshot";

/** The answer of the account request "commit". */
export interface SyncChange {
  revision: number;
  record: DiveRecord;
  remoteId: string;
  /** Local dives folded into the record; left out when there are none. */
  removedLocalIds?: string[];
}

const checkpointSentence = "Invalid sync checkpoint. Reload your library.";

const isIdList = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((id) => typeof id === "string");

/** The ids with every removed one turned into the kept one, each id once. */
function repointed(ids: readonly string[], removed: ReadonlySet<string>, keptId: string): string[] {
  return [...new Set(ids.map((id) => (removed.has(id) ? keptId : id)))];
}

/** The links without those of the kept and removed dives, plus the kept dive's one link, in local-id order. */
function relinked(links: readonly Link[], removed: ReadonlySet<string>, link: Link): Link[] {
  const others = links.filter((entry) => entry.localId !== link.localId && !removed.has(entry.localId));
  const place = others.findIndex((entry) => entry.localId > link.localId);
  others.splice(place < 0 ? others.length : place, 0, link);
  return others;
}

export function applySyncChange(snapshot: Snapshot, change: SyncChange): Snapshot {
  const record: unknown = change.record;
  const removedIds: unknown = change.removedLocalIds ?? [];
  const siteId = snapshot.sync.binding?.siteId;
  const current = change.revision === snapshot.revision + 1 && typeof change.remoteId === "string" && change.remoteId !== "" &&
    siteId !== undefined && isObject(record) && isObject(record.sync) && record.sync.siteId === siteId && isIdList(removedIds);
  if (!current) fail(checkpointSentence);
  validateRecord(record);
  const kept = record as unknown as DiveRecord;
  if (removedIds.includes(kept.id)) fail("Invalid combined-dive checkpoint. Reload your library.");

  const removed = new Set(removedIds);
  const records = snapshot.records.filter((entry) => !removed.has(entry.id));
  const at = records.findIndex((entry) => entry.id === kept.id);
  if (at < 0) records.push(kept);
  else records[at] = kept;

  const names = (ids: readonly string[]) => ids.some((id) => removed.has(id));
  const moved = <T extends { diveIds: string[] }>(entry: T): T =>
    names(entry.diveIds) ? { ...entry, diveIds: repointed(entry.diveIds, removed, kept.id) } : entry;
  return {
    ...snapshot,
    sync: { ...snapshot.sync, links: relinked(snapshot.sync.links, removed, { localId: kept.id, remoteId: change.remoteId }) },
    revision: change.revision,
    records,
    gear: snapshot.gear.map(moved),
    trips: snapshot.trips.map(moved),
    sightings: snapshot.sightings.map((entry) => (removed.has(entry.diveId) ? { ...entry, diveId: kept.id } : entry)),
  };
}
