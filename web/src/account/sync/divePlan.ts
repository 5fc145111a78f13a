// The decisions of a round about dives, as pure functions over the library and the cloud's list: which records
// to download, which dives to upload, and what a downloaded copy becomes.

import { type DiveRecord, mergeDiveCopies } from "../../library/model";
import type { Snapshot } from "../../library/snapshot";
import { sameCloudCopy } from "./cloudForm";
import type { ManifestEntry } from "./manifest";

export interface PlannedUpload {
  recordId: string;
  record: DiveRecord;
  /** Given for a record the cloud already holds, with the revision this upload replaces. */
  pageId?: string;
  expectedRevision?: string;
  /** The record merges a cloud copy with a desktop copy. */
  merged: boolean;
}

export interface DivePlan {
  downloads: ManifestEntry[];
  uploads: PlannedUpload[];
}

export type Settled = { kind: "commit"; record: DiveRecord } | { kind: "upload"; upload: PlannedUpload };

export const foreignCopySentence = "A cloud dive does not carry its own identity. Your local dives have not changed.";

/** Which local dive stands for each cloud record: the linked one, else an unlinked dive of the same id. */
export class LocalDives {
  private readonly byId = new Map<string, DiveRecord>();
  private readonly localOfRemote = new Map<string, string>();
  private readonly remoteOfLocal = new Map<string, string>();

  constructor(snapshot: Snapshot) {
    for (const record of snapshot.records) this.byId.set(record.id, record);
    for (const link of snapshot.sync.links) {
      this.localOfRemote.set(link.remoteId, link.localId);
      this.remoteOfLocal.set(link.localId, link.remoteId);
    }
  }

  of(recordId: string): DiveRecord | undefined {
    const linked = this.localOfRemote.get(recordId);
    if (linked !== undefined) return this.byId.get(linked);
    return this.remoteOfLocal.has(recordId) ? undefined : this.byId.get(recordId);
  }

  linkedTo(local: DiveRecord, recordId: string): boolean {
    return this.remoteOfLocal.get(local.id) === recordId;
  }

  isLinked(local: DiveRecord): boolean {
    return this.remoteOfLocal.has(local.id);
  }

  all(): Iterable<DiveRecord> {
    return this.byId.values();
  }
}

/** A dive with no cloud revision was never synced, whatever else its sync state holds. */
const neverSynced = (record: DiveRecord): boolean => typeof record.sync?.revision !== "string";

/** A dive never synced, or edited here since it was. */
export const changedHere = (record: DiveRecord): boolean => neverSynced(record) || record.sync?.dirty === true;

export function planDives(snapshot: Snapshot, siteId: string, entries: readonly ManifestEntry[]): DivePlan {
  const locals = new LocalDives(snapshot);
  const claimed = new Set<string>();
  const plan: DivePlan = { downloads: [], uploads: [] };
  for (const entry of entries) {
    const local = locals.of(entry.recordId);
    if (local) claimed.add(local.id);
    // A record the cloud is still preparing is left for a later round.
    if (entry.status !== "ready") continue;
    const current = local !== undefined && locals.linkedTo(local, entry.recordId) && local.sync?.revision === entry.revision;
    if (!current) plan.downloads.push(entry);
    else if (local.sync?.dirty === true) {
      plan.uploads.push({ recordId: entry.recordId, record: local, pageId: entry.pageId, expectedRevision: entry.revision, merged: false });
    }
  }
  for (const record of locals.all()) {
    // A linked dive the cloud no longer lists is left to the deletion review; a copy of another site is not ours.
    if (claimed.has(record.id) || locals.isLinked(record)) continue;
    if (typeof record.sync?.siteId === "string" && record.sync.siteId !== siteId) continue;
    plan.uploads.push({ recordId: record.id, record, merged: false });
  }
  return plan;
}

/** The library's form of a cloud copy: the record with this site's sync state at the entry's revision. */
export function syncedCopy(record: DiveRecord, siteId: string, pageId: string, revision: string, now: string): DiveRecord {
  return { ...record, sync: { siteId, pageId, revision, syncedAt: now, dirty: false } };
}

/**
 * What a downloaded copy becomes: kept as it is when nothing changed here or the cloud copy already holds all of
 * this one, else merged into the cloud copy (cloud first) and uploaded over the revision it was merged with.
 */
export function settleDownloaded(entry: ManifestEntry, cloud: DiveRecord, local: DiveRecord | undefined, siteId: string, now: string): Settled {
  if (cloud.id !== entry.recordId) throw foreignCopySentence;
  const copy = syncedCopy(cloud, siteId, entry.pageId, entry.revision, now);
  if (local === undefined || !changedHere(local) || sameCloudCopy(local, cloud)) return { kind: "commit", record: copy };
  const merged = mergeDiveCopies(copy, local);
  // The cloud copy may already hold everything of this one (a merge whose answer was lost): nothing to send.
  if (sameCloudCopy(merged, cloud)) return { kind: "commit", record: copy };
  return { kind: "upload", upload: { recordId: entry.recordId, record: merged, pageId: entry.pageId, expectedRevision: entry.revision, merged: true } };
}
