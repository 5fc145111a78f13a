// Deleting the dive logs of a selection: each is reviewed first, the diver confirms once, and each is then
// removed with its own review's token, the stories kept. A refusal stops there, with the dives deleted so
// far adopted and the sentence shown.

import { useEffect, useState } from "react";
import { failureText } from "../errors";
import { libraryApi } from "../library/api";
import type { LogDeletionReview } from "../library/logDeletion";
import type { Snapshot } from "../library/snapshot";
import type { BatchDeleteProps } from "./screens";

const countText = (count: number): string => `${count} dive ${count === 1 ? "log" : "logs"}`;

export function BatchDelete({ snapshot, diveIds, busy, onBusy, onSaved, onRefresh, onCancel }: BatchDeleteProps) {
  const [reviews, setReviews] = useState<Map<string, LogDeletionReview> | null>(null);
  const [error, setError] = useState("");
  const dives = diveIds.flatMap((id) => snapshot.records.filter((record) => record.id === id));

  useEffect(() => {
    let live = true;
    (async () => {
      const found = new Map<string, LogDeletionReview>();
      for (const dive of dives) found.set(dive.id, await libraryApi.reviewLogDeletion(snapshot, dive.id));
      if (live) setReviews(found);
    })().catch((reason) => live && setError(failureText(reason)));
    return () => {
      live = false;
    };
    // The reviews belong to the selection as it was opened.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const confirm = async (reviewed: Map<string, LogDeletionReview>) => {
    onBusy(true);
    setError("");
    let current: Snapshot = snapshot;
    try {
      for (const [id, review] of reviewed) current = await libraryApi.deleteLog(current, id, review, false);
      onSaved(current);
    } catch (reason) {
      setError(failureText(reason));
      // The dives deleted before the refusal are gone: the frame takes the library as it now is.
      if (current !== snapshot) await onRefresh().catch(() => {});
    } finally {
      onBusy(false);
    }
  };

  const stories = reviews ? [...reviews.values()].filter((review) => review.hasLocalStory).length : 0;
  return (
    <div className="batch-delete">
      <header>
        <p className="eyebrow">Logbook</p>
        <h1>Delete {countText(dives.length)}</h1>
      </header>
      <ul>{dives.map((dive) => <li key={dive.id}>{dive.sidecar.title}</li>)}</ul>
      {stories > 0 && <p className="muted">Stories of these dives are kept as stand-alone stories.</p>}
      {error && <p className="error" role="alert">{error}</p>}
      <div className="form-actions">
        <button type="button" disabled={busy} onClick={onCancel}>Cancel</button>
        <button type="button" className="danger" disabled={busy || !reviews || dives.length === 0} onClick={() => reviews && void confirm(reviews)}>
          Delete {countText(dives.length)}
        </button>
      </div>
    </div>
  );
}
