// The review-then-delete control of one dive: it asks what the deletion would touch, lets the diver keep
// or delete the dive's story, and deletes only the state that was reviewed. A refusal is shown as it came.

import { useState } from "react";
import { failureText } from "../errors";
import { libraryApi } from "../library/api";
import type { LogDeletionReview } from "../library/logDeletion";
import type { LogDeletionProps } from "./screens";

export function LogDeletion({ snapshot, diveId, busy, onDeleted }: LogDeletionProps) {
  const [review, setReview] = useState<LogDeletionReview | null>(null);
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
    setReview(await libraryApi.reviewLogDeletion(snapshot, diveId));
  });
  const confirm = (reviewed: LogDeletionReview) => run(async () => {
    const next = await libraryApi.deleteLog(snapshot, diveId, reviewed, deleteStory && reviewed.canDeleteStories);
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
          {review.synced && <p className="muted">This dive is synced with your account.</p>}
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
