// Deleting a synced dive: through the account, so that the cloud deletes it first and the library lets it go
// only once the cloud's receipt names it. A dive of a library bound to a site is reviewed again with the
// cloud's view and deleted with the versions the diver reviewed; a dive of an account logbook is deleted as
// its account record, at the cloud revision of its checkpoint. A deletion the cloud made whose answer was
// lost is finished from the cloud's list of deletions. An account failure arrives as {message, status,
// details} and is shown by its message.

import { accountRequest } from "../account/accountRequest";
import { fail } from "../errors";
import { checkReview, type LogDeletionReview } from "../library/logDeletion";
import { type Snapshot, validateSnapshot } from "../library/snapshot";

/** The review of a synced site dive with the cloud's view of it. */
export interface CloudDeletionReview extends LogDeletionReview {
  cloud: unknown;
}

/** How a reviewed dive is deleted: here alone, through its site, or as an account logbook's record. */
export type DeletionRoute = "local" | "site" | "account";

export function deletionRoute(snapshot: Pick<Snapshot, "logbook">, review: Pick<LogDeletionReview, "synced">): DeletionRoute {
  if (!review.synced) return "local";
  return snapshot.logbook?.origin === "account" ? "account" : "site";
}

const incompleteLink = "The cloud link is incomplete. Sync this dive before deleting it.";
// The most pages of the deletions list read to find one dive; the newest deletions come last.
const deletionPages = 50;

export async function reviewSiteDeletion(snapshot: Snapshot, diveId: string): Promise<CloudDeletionReview> {
  const answer = await accountRequest({ kind: "logDeletionReview", localId: diveId, revision: snapshot.revision });
  const review = checkReview(answer) as CloudDeletionReview;
  return { ...review, cloud: (answer as { cloud?: unknown }).cloud ?? null };
}

export async function deleteSiteLog(snapshot: Snapshot, diveId: string, review: CloudDeletionReview, deleteStory: boolean): Promise<Snapshot> {
  const request = {
    kind: "deleteLog", localId: diveId, revision: snapshot.revision, token: review.localToken, deleteStory,
    preservedStoryId: crypto.randomUUID(), cloudReview: review.cloud,
  };
  return validateSnapshot(await accountRequest(request));
}

export async function deleteAccountLog(snapshot: Snapshot, diveId: string, review: LogDeletionReview, deleteStory: boolean): Promise<Snapshot> {
  const logbook = snapshot.logbook;
  const checkpoint = snapshot.accountCheckpoints?.find((entry) => entry.recordId === diveId);
  if (logbook?.origin !== "account" || !checkpoint) fail(incompleteLink);
  const request = {
    kind: "deleteAccountRecord", userId: logbook.userId, logbookId: logbook.id, activation: snapshot.revision, localId: diveId,
    revision: snapshot.revision, expectedRevision: checkpoint.revision, token: review.localToken,
    preservedStoryId: crypto.randomUUID(), deleteStory,
  };
  return validateSnapshot(await accountRequest(request));
}

/** When the cloud lists the dive's record as deleted, removes the dive here from its receipt; null when it does not. */
export async function applySiteDeletion(snapshot: Snapshot, diveId: string, remoteId: string): Promise<Snapshot | null> {
  let cursor: string | null = null;
  for (let page = 0; page < deletionPages; page += 1) {
    const answer = (await accountRequest({ kind: "deletions", cursor })) as { items?: unknown; nextCursor?: unknown };
    const items = Array.isArray(answer?.items) ? answer.items : [];
    if (items.some((item) => (item as { recordId?: unknown })?.recordId === remoteId)) {
      const request = { kind: "applyLogDeletion", localId: diveId, revision: snapshot.revision, preservedStoryId: crypto.randomUUID() };
      return validateSnapshot(await accountRequest(request));
    }
    if (typeof answer?.nextCursor !== "string") return null;
    cursor = answer.nextCursor;
  }
  return null;
}
