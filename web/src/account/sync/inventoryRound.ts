// The inventory step of a sync round: page the cloud's inventory list, compare every item with what the library
// last agreed with the cloud and with what this computer holds, then read, write, merge, delete and commit item by
// item. Each commit answers the new snapshot, whose revision guards the next write.

import { failureText } from "../../errors";
import type { InventoryData, InventoryEntry } from "../../library/inventory";
import { type Snapshot, validateSnapshot } from "../../library/snapshot";
import {
  type DiveIdentities,
  type InventoryKind,
  type ListedInventoryItem,
  type StoredInventoryState,
  acceptRemoteCopy,
  diveIdentities,
  inventoryKey,
  keyStoredStates,
  localInventory,
  mergeInventory,
  planInventoryItem,
  readManifestPage,
  renameDiveLinks,
  sameInventory,
} from "./inventoryPlan";

/** Sends one inventory request for this library and answers its result, or rejects with the account error. */
export type InventorySend = (request: Record<string, unknown>) => Promise<unknown>;

export interface InventoryAttention {
  kind: InventoryKind;
  id: string;
  message: string;
}

export interface InventoryRoundResult {
  sent: number;
  received: number;
  committed: number;
  merged: number;
  deleted: number;
  snapshot: Snapshot;
  attention: InventoryAttention[];
}

export const deletedWithChanges =
  "This equipment was deleted from your account. Its changes on this computer have been kept.";
export const waitingForDives = "This item links dives that have not synced yet. It will sync after them.";

/**
 * The sender for the library's logbook: an account logbook's requests go wrapped in "accountInventory" with the
 * logbook's guard fields, a site-bound library's go as they are.
 */
export function inventorySender(send: InventorySend, snapshot: Snapshot): InventorySend {
  const logbook = snapshot.logbook;
  if (logbook?.origin !== "account") return send;
  const activation = snapshot.revision;
  return (request) => send({ kind: "accountInventory", userId: logbook.userId, logbookId: logbook.id, activation, request });
}

/** A refusal of the cloud about one item (it has a status) lets the round go on; anything else ends it. */
function isItemRefusal(reason: unknown): boolean {
  if (reason instanceof Error) return true;
  return typeof reason === "object" && reason !== null && "status" in reason && typeof reason.status === "number";
}

const statusOf = (reason: unknown): unknown =>
  typeof reason === "object" && reason !== null && "status" in reason ? reason.status : undefined;

export interface InventoryRoundOptions {
  /** The library changed by a commit or a deletion. */
  adopt?: (snapshot: Snapshot) => void;
  /** Called before each page of the list and each item; throws to stop the round there (what was committed stays). */
  checkStop?: () => void;
}

export async function runInventoryRound(send: InventorySend, start: Snapshot,
  options: InventoryRoundOptions = {}): Promise<InventoryRoundResult> {
  let snapshot = start;
  const result: InventoryRoundResult = { sent: 0, received: 0, committed: 0, merged: 0, deleted: 0, snapshot, attention: [] };
  const stored = keyStoredStates(await send({ kind: "inventoryState" }));
  const listed = new Map<string, ListedInventoryItem>();
  let cursor = "";
  do {
    options.checkStop?.();
    const page = readManifestPage(await send({ kind: "inventoryManifest", cursor }));
    for (const item of page.items) listed.set(inventoryKey(item.kind, item.id), item);
    cursor = page.cursor;
  } while (cursor !== "");

  const adoptAnswer = (answer: unknown) => {
    snapshot = validateSnapshot(answer);
    result.snapshot = snapshot;
    options.adopt?.(snapshot);
  };
  const ids = (): DiveIdentities => diveIdentities(snapshot);
  const inLocalIds = (data: InventoryData) => renameDiveLinks(data, ids().toLocal).data;

  const commit = async (remote: InventoryEntry, local: InventoryData) => {
    adoptAnswer(await send({ kind: "inventoryCommit", revision: snapshot.revision, remote, local }));
    result.committed += 1;
  };
  const read = async (kind: InventoryKind, id: string) => {
    const remote = acceptRemoteCopy(await send({ kind: "inventoryRead", inventoryKind: kind, id }), kind, id);
    result.received += 1;
    return remote;
  };
  // Sends this computer's copy; a 409 (the cloud's copy moved on meanwhile) reads the item once and merges.
  const write = async (data: InventoryData, expectedRevision: string | null, base: InventoryData | undefined,
    retry = true): Promise<void> => {
    const { kind, item: { id } } = data;
    const cloudCopy = renameDiveLinks(data, ids().toCloud);
    if (cloudCopy.dropped > 0) {
      result.attention.push({ kind, id, message: waitingForDives });
      return;
    }
    let reply: unknown;
    try {
      reply = await send({ kind: "inventoryWrite", data: cloudCopy.data, expectedRevision });
    } catch (reason) {
      if (!retry || statusOf(reason) !== 409) throw reason;
      const remote = await read(kind, id);
      await settleBoth(base, data, remote, false);
      return;
    }
    const remote = acceptRemoteCopy(reply, kind, id);
    result.sent += 1;
    await commit(remote, data);
  };
  const settleBoth = async (base: InventoryData | undefined, local: InventoryData, remote: InventoryEntry,
    retry: boolean) => {
    const theirs = inLocalIds(remote.data);
    const merged = mergeInventory(base, local, theirs);
    result.merged += 1;
    if (sameInventory(merged, theirs)) await commit(remote, merged);
    else await write(merged, remote.revision, base, retry);
  };

  const local = localInventory(snapshot);
  const keys = new Set([...local.keys(), ...listed.keys(), ...stored.keys()]);
  for (const key of [...keys].sort()) {
    const state: StoredInventoryState | undefined = stored.get(key);
    const entry = listed.get(key);
    const mine = local.get(key);
    const kind = (mine?.kind ?? entry?.kind ?? state?.local.kind) as InventoryKind;
    const id = mine?.item.id ?? entry?.id ?? state?.local.item.id ?? "";
    options.checkStop?.();
    try {
      const plan = planInventoryItem(state, entry, mine);
      switch (plan.action) {
        case "none":
          break;
        case "keepDeleted":
          result.attention.push({ kind, id, message: deletedWithChanges });
          break;
        case "applyDeletion":
          adoptAnswer(await send({ kind: "inventoryDelete", revision: snapshot.revision, id, applyCloudDeletion: true }));
          result.deleted += 1;
          break;
        case "read": {
          const remote = await read(kind, id);
          await commit(remote, inLocalIds(remote.data));
          break;
        }
        case "write":
          await write(mine as InventoryData, plan.expectedRevision, state?.local);
          break;
        case "merge":
          await settleBoth(state?.local, mine as InventoryData, await read(kind, id), true);
          break;
      }
    } catch (reason) {
      if (!isItemRefusal(reason)) throw reason;
      result.attention.push({ kind, id, message: failureText(reason) });
    }
  }
  return result;
}
