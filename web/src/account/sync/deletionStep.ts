// The dives deleted on another computer: the site's list of deletions, paged from the start, and for each record
// this library still holds a linked dive of, its removal here once the cloud's receipt is checked natively. A
// dive edited here since it last synced is kept (the native side says so), and the round then needs attention.

import { failureText } from "../../errors";
import { isObject } from "../../library/model";
import { validateSnapshot } from "../../library/snapshot";
import type { AccountSend, RoundContext } from "./types";

export const unreadableDeletions = "The cloud logbook sent a list of deletions this version of Quorvel cannot read.";
export const endlessDeletions = "The cloud logbook's list of deletions did not come to an end. Try syncing again.";

/** The record ids of the site's deletions list, in the cloud's order; `between` runs before each page is asked for. */
export async function readDeletions(send: AccountSend, between: () => void): Promise<string[]> {
  const ids: string[] = [];
  const seen = new Set<string>();
  let cursor: string | null = null;
  do {
    between();
    const page = await send({ kind: "deletions", cursor });
    if (!isObject(page) || !Array.isArray(page.items) || !(page.nextCursor === null || typeof page.nextCursor === "string")) {
      throw unreadableDeletions;
    }
    for (const item of page.items) {
      if (!isObject(item) || typeof item.recordId !== "string") throw unreadableDeletions;
      ids.push(item.recordId);
    }
    cursor = page.nextCursor as string | null;
    if (cursor !== null && seen.has(cursor)) throw endlessDeletions;
    if (cursor !== null) seen.add(cursor);
  } while (cursor !== null);
  return ids;
}

export async function syncDeletions(context: RoundContext): Promise<void> {
  const deleted = await readDeletions(context.send, () => context.checkStop());
  const localOf = new Map(context.snapshot().sync.links.map((link) => [link.remoteId, link.localId]));
  // In the cloud's order; a record no dive here links is already gone from this library, or was never in it.
  const localIds = [...new Set(deleted.flatMap((remoteId) => localOf.get(remoteId) ?? []))];
  for (const localId of localIds) {
    context.checkStop();
    const snapshot = context.snapshot();
    let answer: unknown;
    try {
      answer = await context.send({ kind: "applyLogDeletion", localId, revision: snapshot.revision, preservedStoryId: crypto.randomUUID() });
    } catch (reason) {
      // This dive stays (edited here, or not confirmed); the other deletions still apply.
      context.fail(failureText(reason));
      continue;
    }
    context.adopt(validateSnapshot(answer));
    context.counts.committed += 1;
  }
}
