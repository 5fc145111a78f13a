// The trip form's deletion control: a confirmation, then the deletion of the stored trip. A refusal is shown
// as it came, and the trip stays.

import { useState } from "react";
import { failureText } from "../errors";
import type { Snapshot } from "../library/snapshot";
import { deleteLocalTrip } from "./localTripDeletion";
import type { Trip } from "./trips";

export interface TripDeletionProps {
  snapshot: Snapshot;
  trip: Trip;
  busy: boolean;
  onBusy(flag: boolean): void;
  /** The snapshot after the trip was deleted. */
  onDeleted(snapshot: Snapshot, trip: Trip): void;
}

export function TripDeletion({ snapshot, trip, busy, onBusy, onDeleted }: TripDeletionProps) {
  const [asking, setAsking] = useState(false);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState("");
  const disabled = busy || working;

  async function confirm() {
    setWorking(true);
    onBusy(true);
    setError("");
    try {
      const next = await deleteLocalTrip(snapshot, trip);
      onBusy(false);
      onDeleted(next, trip);
    } catch (reason) {
      onBusy(false);
      setError(failureText(reason));
      setWorking(false);
    }
  }

  return (
    <section className="trip-deletion" aria-label="Delete this trip">
      {!asking ? (
        <button type="button" className="danger" disabled={disabled} onClick={() => (setError(""), setAsking(true))}>Delete trip…</button>
      ) : (
        <div role="group" aria-label="Confirm deletion">
          <p>Delete this trip from this computer? Its dives stay in your logbook, and a story draft of the trip is kept as a story.</p>
          <div className="form-actions">
            <button type="button" disabled={disabled} onClick={() => setAsking(false)}>Cancel</button>
            <button type="button" className="danger" disabled={disabled} onClick={() => void confirm()}>Delete trip</button>
          </div>
        </div>
      )}
      {error && <p className="error" role="alert">{error}</p>}
    </section>
  );
}
