// The sync engine's decisions for gear and critters, apart from any request: what the library remembers of each
// item, what the cloud lists, what this computer holds now, and what to do about each item. Every cloud copy is
// checked before it is believed: its kind and id, and a revision that must be the digest of its data.

import { sha256 } from "js-sha256";
import { fail } from "../../errors";
import {
  type Critter,
  type GearItem,
  type GearService,
  type InventoryData,
  type InventoryEntry,
  type Sighting,
  normalizeInventoryData,
  normalizeInventoryEntry,
} from "../../library/inventory";
import { canonicalJson } from "../../library/model/canonical";
import type { Snapshot } from "../../library/snapshot";

export type InventoryKind = InventoryData["kind"];

/** One item's stored sync state, as `inventoryState` lists it. */
export interface StoredInventoryState {
  remote: InventoryEntry;
  local: InventoryData;
  mappedDiveIds: string[];
}

/** One entry of the cloud's inventory list. */
export interface ListedInventoryItem {
  kind: InventoryKind;
  id: string;
  revision: string;
  deleted: boolean;
}

export const inventoryKey = (kind: string, id: string): string => `${kind}/${id}`;

const unverified = "A cloud inventory item did not match its revision. Retry sync later.";
const unreadableList = "The cloud inventory list could not be read.";
const unreadableState = "Could not read inventory sync state.";

/** The cloud's revision of a copy: the lower-case SHA-256 of the canonical JSON of its data. */
export function inventoryRevision(data: unknown): string {
  return sha256(canonicalJson(data));
}

/** True when two payloads describe the same item: their normal forms are the same text. */
export function sameInventory(a: InventoryData, b: InventoryData): boolean {
  return canonicalJson(normalizeInventoryData(a)) === canonicalJson(normalizeInventoryData(b));
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The answer of `inventoryState`, keyed by kind and id; a state whose key does not match its data is refused. */
export function keyStoredStates(answer: unknown): Map<string, StoredInventoryState> {
  if (!Array.isArray(answer)) fail(unreadableState);
  const states = new Map<string, StoredInventoryState>();
  for (const value of answer) {
    if (!isRecord(value) || !Array.isArray(value.mappedDiveIds)) fail(unreadableState);
    const remote = normalizeInventoryEntry(value.remote);
    const local = normalizeInventoryData(value.local);
    if (remote.data.kind !== local.kind || remote.data.item.id !== local.item.id) fail(unreadableState);
    states.set(inventoryKey(local.kind, local.item.id), {
      remote, local, mappedDiveIds: value.mappedDiveIds.map(String),
    });
  }
  return states;
}

/** One page of `inventoryManifest`: its entries and the next page's cursor ("" after the last page). */
export function readManifestPage(answer: unknown): { items: ListedInventoryItem[]; cursor: string } {
  if (!isRecord(answer) || !Array.isArray(answer.items) || answer.items.length > 200) fail(unreadableList);
  const items = answer.items.map((entry): ListedInventoryItem => {
    const valid = isRecord(entry) && (entry.kind === "gear" || entry.kind === "critter") &&
      typeof entry.id === "string" && typeof entry.revision === "string" &&
      (entry.deleted === undefined || typeof entry.deleted === "boolean");
    if (!valid) fail(unreadableList);
    return { kind: entry.kind as InventoryKind, id: entry.id as string, revision: entry.revision as string,
      deleted: entry.deleted === true };
  });
  const cursor = answer.cursor;
  if (cursor !== undefined && cursor !== null && typeof cursor !== "string") fail(unreadableList);
  return { items, cursor: cursor ?? "" };
}

/**
 * A cloud copy from `inventoryRead` or `inventoryWrite`, believed only when it names the expected item and its
 * revision is the digest of the data exactly as the cloud sent it.
 */
export function acceptRemoteCopy(reply: unknown, kind: InventoryKind, id: string): InventoryEntry {
  if (!isRecord(reply) || reply.revision !== inventoryRevision(reply.data)) fail(unverified);
  const entry = normalizeInventoryEntry({ data: reply.data, revision: reply.revision });
  if (entry.data.kind !== kind || entry.data.item.id !== id) fail(unverified);
  return entry;
}

/** This computer's gear (with services) and critters (with sightings) as inventory payloads, by kind and id. */
export function localInventory(snapshot: Pick<Snapshot, "gear" | "gearServices" | "critters" | "sightings">):
  Map<string, InventoryData> {
  const items = new Map<string, InventoryData>();
  for (const item of snapshot.gear) {
    const services = snapshot.gearServices.filter((service) => service.gearId === item.id);
    items.set(inventoryKey("gear", item.id), normalizeInventoryData({ kind: "gear", item, services }));
  }
  for (const item of snapshot.critters) {
    const sightings = snapshot.sightings.filter((sighting) => sighting.critterId === item.id);
    items.set(inventoryKey("critter", item.id), normalizeInventoryData({ kind: "critter", item, sightings }));
  }
  return items;
}

/** Local dive id ↔ the dive's identity in the cloud, for this library's kind of logbook. */
export interface DiveIdentities {
  toCloud(localId: string): string | undefined;
  toLocal(cloudId: string): string | undefined;
}

export function diveIdentities(snapshot: Pick<Snapshot, "sync" | "logbook" | "accountCheckpoints">): DiveIdentities {
  if (snapshot.logbook?.origin === "account") {
    // An account logbook's dives are known to the cloud by their own ids, once they have a checkpoint.
    const synced = new Set((snapshot.accountCheckpoints ?? []).map((checkpoint) => checkpoint.recordId));
    const same = (id: string) => (synced.has(id) ? id : undefined);
    return { toCloud: same, toLocal: same };
  }
  const toCloud = new Map(snapshot.sync.links.map((link) => [link.localId, link.remoteId]));
  const toLocal = new Map(snapshot.sync.links.map((link) => [link.remoteId, link.localId]));
  return { toCloud: (id) => toCloud.get(id), toLocal: (id) => toLocal.get(id) };
}

/**
 * The payload with every dive link renamed by `rename`; links it cannot rename are dropped (a sighting with its
 * dive). `dropped` counts them, so a caller can tell a complete translation from a partial one.
 */
export function renameDiveLinks(data: InventoryData, rename: (id: string) => string | undefined):
  { data: InventoryData; dropped: number } {
  let dropped = 0;
  const keep = (id: string) => {
    const renamed = rename(id);
    if (renamed === undefined) dropped += 1;
    return renamed;
  };
  if (data.kind === "gear") {
    const diveIds = data.item.diveIds.map(keep).filter((id): id is string => id !== undefined);
    return { data: normalizeInventoryData({ ...data, item: { ...data.item, diveIds } }), dropped };
  }
  const sightings = data.sightings.flatMap((sighting) => {
    const diveId = keep(sighting.diveId);
    return diveId === undefined ? [] : [{ ...sighting, diveId }];
  });
  return { data: normalizeInventoryData({ ...data, sightings }), dropped };
}

export type InventoryAction =
  | { action: "none" }
  /** Send this computer's copy; null for an item new to the cloud. */
  | { action: "write"; expectedRevision: string | null }
  /** Read the cloud's copy and keep it. */
  | { action: "read" }
  /** Both sides changed since they last agreed: read the cloud's copy and merge the two. */
  | { action: "merge" }
  /** The cloud deleted a piece of gear this computer has not changed since: delete it here too. */
  | { action: "applyDeletion" }
  /** The cloud deleted a piece of gear that was changed here: leave it for the diver. */
  | { action: "keepDeleted" };

/** What to do about one item, from its stored state, its cloud list entry and this computer's copy. */
export function planInventoryItem(stored: StoredInventoryState | undefined, listed: ListedInventoryItem | undefined,
  local: InventoryData | undefined): InventoryAction {
  const changedHere = local !== undefined && (stored === undefined || !sameInventory(local, stored.local));
  if (listed?.deleted) {
    if (local === undefined) return { action: "none" };
    return stored !== undefined && !changedHere ? { action: "applyDeletion" } : { action: "keepDeleted" };
  }
  if (listed === undefined) return changedHere ? { action: "write", expectedRevision: null } : { action: "none" };
  const changedThere = stored === undefined || listed.revision !== stored.remote.revision;
  if (local === undefined) return changedThere ? { action: "read" } : { action: "none" };
  if (!changedThere) return changedHere ? { action: "write", expectedRevision: stored.remote.revision } : { action: "none" };
  return changedHere ? { action: "merge" } : { action: "read" };
}

const same = (a: unknown, b: unknown): boolean => canonicalJson(a) === canonicalJson(b);

/** A field this computer changed since the last agreement keeps its value here; any other takes the cloud's. */
function mergeFields<T extends object>(base: T | undefined, local: T, remote: T): T {
  const merged = { ...remote };
  for (const key of Object.keys(local) as (keyof T)[]) {
    if (base === undefined || !same(local[key], base[key])) merged[key] = local[key];
  }
  return merged;
}

/** Links kept on both sides, and those either side added since the last agreement. */
function mergeLinks(base: readonly string[] | undefined, local: readonly string[], remote: readonly string[]): string[] {
  const before = new Set(base ?? []);
  const there = new Set(remote);
  const kept = local.filter((id) => there.has(id) || !before.has(id));
  const added = remote.filter((id) => !local.includes(id) && !before.has(id));
  return [...kept, ...added];
}

/**
 * Entries by id: one on both sides is merged field by field; one on a single side stays unless the other side
 * removed it unchanged since the last agreement.
 */
function mergeEntries<T extends { id: string }>(base: readonly T[] | undefined, local: readonly T[],
  remote: readonly T[]): T[] {
  const before = new Map((base ?? []).map((entry) => [entry.id, entry]));
  const there = new Map(remote.map((entry) => [entry.id, entry]));
  const merged: T[] = [];
  for (const entry of local) {
    const other = there.get(entry.id);
    const previous = before.get(entry.id);
    if (other !== undefined) merged.push(mergeFields(previous, entry, other));
    else if (previous === undefined || !same(entry, previous)) merged.push(entry);
  }
  const here = new Set(local.map((entry) => entry.id));
  for (const entry of remote) {
    const previous = before.get(entry.id);
    if (!here.has(entry.id) && (previous === undefined || !same(entry, previous))) merged.push(entry);
  }
  return merged;
}

/**
 * The item after both sides changed it: `base` is what they last agreed on (none when they never did), `remote`
 * the cloud's copy with its dive links already in local ids. This computer's edits win where both changed a field.
 */
export function mergeInventory(base: InventoryData | undefined, local: InventoryData, remote: InventoryData): InventoryData {
  if (local.kind === "gear" && remote.kind === "gear") {
    const previous = base?.kind === "gear" ? base : undefined;
    const item: GearItem = {
      ...mergeFields(previous?.item, local.item, remote.item),
      diveIds: mergeLinks(previous?.item.diveIds, local.item.diveIds, remote.item.diveIds),
    };
    const services: GearService[] = mergeEntries(previous?.services, local.services, remote.services);
    return normalizeInventoryData({ kind: "gear", item, services });
  }
  if (local.kind === "critter" && remote.kind === "critter") {
    const previous = base?.kind === "critter" ? base : undefined;
    const item: Critter = mergeFields(previous?.item, local.item, remote.item);
    const merged: Sighting[] = mergeEntries(previous?.sightings, local.sightings, remote.sightings);
    // One sighting per dive: where the cloud added one on a dive this computer already has, this one stays.
    const localIds = new Set(local.sightings.map((sighting) => sighting.id));
    const localDives = new Set(merged.filter((s) => localIds.has(s.id)).map((s) => s.diveId));
    const sightings = merged.filter((s) => localIds.has(s.id) || !localDives.has(s.diveId));
    return normalizeInventoryData({ kind: "critter", item, sightings });
  }
  return fail("Invalid inventory kind.");
}
