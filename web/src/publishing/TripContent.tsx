// A trip opened from the frame: on the site's trip page when the bound site knows it, else in the trip
// form. A site trip with a local trip in this library leads to that trip's form (its name, dates and
// deletion live there), and the form leads back. Where the saved copies cannot be read, the form opens
// with the native sentence above it, so the trip stays editable on this computer.

import { type ReactNode, useEffect, useState } from "react";
import type { Trip } from "../records/trips";
import type { TripEditorSeed } from "./editorSeeds";
import { TripPublishing } from "./TripPublishing";
import { needsCopies, type TripRoute, tripRoute } from "./tripRoute";
import { sentence, siteCopies } from "./workingCopy";

export interface TripContentProps {
  siteId: string;
  seed: TripEditorSeed;
  /** The library's local trips, to find the one a site trip stands for. */
  trips: readonly Trip[];
  onBack(): void;
  /** Opens another trip seed through the frame, with its guards. */
  onOpen(seed: TripEditorSeed): void;
  form(): ReactNode;
}

export function TripContent({ siteId, seed, trips, onBack, onOpen, form }: TripContentProps) {
  const [route, setRoute] = useState<TripRoute | null>(() => (needsCopies(siteId, seed) ? null : tripRoute(siteId, seed, [], trips)));
  const [message, setMessage] = useState("");
  useEffect(() => {
    if (!needsCopies(siteId, seed)) return setRoute(tripRoute(siteId, seed, [], trips));
    let live = true;
    setRoute(null);
    siteCopies(siteId).then(
      (copies) => live && setRoute(tripRoute(siteId, seed, copies, trips)),
      (error) => live && (setMessage(sentence(error)), setRoute({ page: "form" })),
    );
    return () => void (live = false);
    // The trips are read when the trip opens; a save or deletion in the form leaves this screen.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [siteId, seed]);

  if (!route) return <p role="status">Opening the trip…</p>;
  if (route.page === "publishing" && !seed.details) {
    const local = route.localTrip;
    return (
      <TripPublishing siteId={siteId} tripId={route.tripId} onBack={onBack}
        onDetails={local ? () => onOpen({ kind: "trip", id: local.id, trip: local, details: true }) : undefined} />
    );
  }
  return (
    <>
      {route.page === "publishing" && (
        <button type="button" className="text-button" onClick={() => onOpen({ kind: "trip", id: seed.id, trip: seed.trip })}>
          Publishing page
        </button>
      )}
      {message && <p role="alert">{message}</p>}
      {form()}
    </>
  );
}
