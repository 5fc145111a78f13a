// The review-then-delete control of one dive: it asks what the deletion would touch, lets the diver keep
// or delete the dive's story, and deletes only the state that was reviewed. A synced dive goes through the
// account, which deletes it on the cloud first. A refusal is shown as it came.

import { useState } from "react";
import { failureText } from "../errors";
import { libraryApi } from "../library/api";
import type { LogDeletionReview } from "../library/logDeletion";
import type { Snapshot } from "../library/snapshot";
import {
  applySiteDeletion, type CloudDeletionReview, deleteAccountLog, deleteSiteLog, type DeletionRoute, deletionRoute,
  reviewSiteDeletion,
} from "./cloudLogDeletion";
import type { LogDeletionProps } from "./screens";

interface Reviewed extends LogDeletionReview {
  route: DeletionRoute;
}

/** The library after a deletion the cloud already made, when its list names the dive; else the failure stands. */
async function finishedOnCloud(snapshot: Snapshot, diveId: string, review: LogDeletionReview, failure: unknown): Promise<Snapshot> {
  const finished = review.remoteId === null ? null : await applySiteDeletion(snapshot, diveId, review.remoteId).catch(() => null);
  if (finished === null) throw failure;
  return finished;
}

async function reviewFor(snapshot: Snapshot, diveId: string): Promise<Reviewed | Snapshot> {
  const local = await libraryApi.reviewLogDeletion(snapshot, diveId);
  const route = deletionRoute(snapshot, local);
  if (route !== "site") return { ...local, route };
  try {
    return { ...(await reviewSiteDeletion(snapshot, diveId)), route };
  } catch (reason) {
    return finishedOnCloud(snapshot, diveId, local, reason);
  }
}

async function deleteReviewed(snapshot: Snapshot, diveId: string, review: Reviewed, deleteStory: boolean): Promise<Snapshot> {
  if (review.route === "local") return libraryApi.deleteLog(snapshot, diveId, review, deleteStory);
  if (review.route === "account") return deleteAccountLog(snapshot, diveId, review, deleteStory);
  try {
    return await deleteSiteLog(snapshot, diveId, review as Reviewed & CloudDeletionReview, deleteStory);
  } catch (reason) {
    // The cloud may have deleted the dive with its answer lost on the way: its receipt then finishes it here.
    return finishedOnCloud(snapshot, diveId, review, reason);
  }
}

const isSnapshot = (value: Reviewed | Snapshot): value is Snapshot => !("route" in value);

export function LogDeletion({ snapshot, diveId, busy, onDeleted }: LogDeletionProps) {
  const [review, setReview] = useState<Reviewed | null>(null);
  const [deleteStory, setDeleteStory] = useState(false);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState("");
  const disabled = busy || working;

  const run = async (action: () => Promise<void>) => {
    setWorking(true);
    setError("");
    try {
      await action();
    } catch (reason) {
      setError(failureText(reason));
    } finally {
      setWorking(false);
    }
  };
  const open = () => run(async () => {
    setDeleteStory(false);
    const reviewed = await reviewFor(snapshot, diveId);
    if (isSnapshot(reviewed)) onDeleted(reviewed);
    else setReview(reviewed);
  });
  const confirm = (reviewed: Reviewed) => run(async () => {
    const next = await deleteReviewed(snapshot, diveId, reviewed, deleteStory && reviewed.canDeleteStories);
    setReview(null);
    onDeleted(next);
  });

  return (
    <section className="log-deletion" aria-label="Delete this log">
      {!review ? (
        <button type="button" className="danger" disabled={disabled} onClick={() => void open()}>Delete this log…</button>
      ) : (
        <div role="group" aria-label="Confirm deletion">
          <p>Delete this dive log from this computer? Its profile, photos and links go with it.</p>
          {review.synced && <p className="muted">This dive is synced with your account, so it is deleted there first.</p>}
          {review.hasLocalStory && (
            <fieldset disabled={disabled}>
              <legend>Its story</legend>
              <label><input type="radio" name={`story-${diveId}`} checked={!deleteStory} onChange={() => setDeleteStory(false)} /> Keep story</label>
              <label>
                <input type="radio" name={`story-${diveId}`} checked={deleteStory} disabled={!review.canDeleteStories}
                  onChange={() => setDeleteStory(true)} /> Delete story
              </label>
              {!review.canDeleteStories && <p className="muted">A separate story is linked to this dive; it is kept.</p>}
            </fieldset>
          )}
          <div className="form-actions">
            <button type="button" disabled={disabled} onClick={() => setReview(null)}>Cancel</button>
            <button type="button" className="danger" disabled={disabled} onClick={() => void confirm(review)}>Delete dive log</button>
          </div>
        </div>
      )}
      {error && <p className="error" role="alert">{error}</p>}
    </section>
  );
}
