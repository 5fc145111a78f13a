// Paging the site logbook's list of records from the first page ("0") until a page names no next cursor.

import { isObject } from "../../library/model";
import type { AccountSend } from "./types";

export interface ManifestEntry {
  recordId: string;
  pageId: string;
  status: "ready" | "pending" | "retryable";
  /** The cloud's revision of the record's current copy. */
  revision: string;
}

export const unreadableManifest = "The cloud logbook sent a list this version of Quorvel cannot read.";
export const endlessManifest = "The cloud logbook's list did not come to an end. Try syncing again.";

const statuses = new Set(["ready", "pending", "retryable"]);

function readEntry(item: unknown): ManifestEntry {
  const identity = isObject(item) ? item.identity : undefined;
  if (!isObject(item) || typeof item.recordId !== "string" || typeof item.pageId !== "string" ||
    typeof item.status !== "string" || !statuses.has(item.status) || !isObject(identity) || typeof identity.revision !== "string") {
    throw unreadableManifest;
  }
  return { recordId: item.recordId, pageId: item.pageId, status: item.status as ManifestEntry["status"], revision: identity.revision };
}

/** Every entry of the site logbook, in the cloud's order; `between` runs before each page is asked for. */
export async function readManifest(send: AccountSend, between: () => void): Promise<ManifestEntry[]> {
  const entries: ManifestEntry[] = [];
  const seen = new Set<string>();
  let cursor: string | null = "0";
  while (cursor !== null) {
    if (seen.has(cursor)) throw endlessManifest;
    seen.add(cursor);
    between();
    const page = await send({ kind: "manifest", cursor });
    if (!isObject(page) || !Array.isArray(page.items) || !(page.nextCursor === null || typeof page.nextCursor === "string")) {
      throw unreadableManifest;
    }
    for (const item of page.items) entries.push(readEntry(item));
    cursor = page.nextCursor as string | null;
  }
  return entries;
}
