// The library API's side of deleting a dive log: the review, then the removal that quotes its token. The
// native side computes the review again and refuses when anything it covers changed in between.

import { fail } from "../errors";
import { invoke } from "../invoke";
import { isObject } from "./model";
import { type Snapshot, validateSnapshot } from "./snapshot";

export interface LogDeletionReview {
  canDeleteStories: boolean;
  hasLocalStory: boolean;
  localToken: string;
  pageId: string;
  remoteId: string | null;
  siteId: unknown;
  synced: boolean;
}

const invalidReview = "The deletion review could not be read. Your library has not changed.";

/** The review as the native side answers it; anything else is refused with one sentence. */
export function checkReview(value: unknown): LogDeletionReview {
  if (!isObject(value)) fail(invalidReview);
  const { canDeleteStories, hasLocalStory, localToken, pageId, remoteId, synced } = value;
  const valid = typeof canDeleteStories === "boolean" && typeof hasLocalStory === "boolean" && typeof synced === "boolean" &&
    typeof localToken === "string" && /^[0-9a-f]{64}$/.test(localToken) && typeof pageId === "string" &&
    (remoteId === null || typeof remoteId === "string");
  if (!valid) fail(invalidReview);
  return value as unknown as LogDeletionReview;
}

// Outside the desktop shell both calls refuse with the command wrapper's own sentence and send nothing.
export async function reviewLogDeletion(snapshot: Snapshot, diveId: string): Promise<LogDeletionReview> {
  return checkReview(await invoke("review_local_log_deletion", { revision: snapshot.revision, id: diveId }));
}

/** Deletes the reviewed dive; its draft, when kept, becomes a new story under a fresh identity. */
export async function deleteLog(snapshot: Snapshot, diveId: string, review: LogDeletionReview, deleteStory: boolean): Promise<Snapshot> {
  const args = { revision: snapshot.revision, id: diveId, token: review.localToken, deleteStory, preservedStoryId: crypto.randomUUID() };
  return validateSnapshot(await invoke("delete_local_log", args));
}
