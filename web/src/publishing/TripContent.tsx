// A trip opened from the frame: on the site's trip page when the bound site knows it, else in the trip
// form. Where the saved copies cannot be read, the form opens with the native sentence above it, so the
// trip stays editable on this computer.

import { type ReactNode, useEffect, useState } from "react";
import type { TripEditorSeed } from "./editorSeeds";
import { TripPublishing } from "./TripPublishing";
import { needsCopies, type TripRoute, tripRoute } from "./tripRoute";
import { sentence, siteCopies } from "./workingCopy";

export interface TripContentProps {
  siteId: string;
  seed: TripEditorSeed;
  onBack(): void;
  form(): ReactNode;
}

export function TripContent({ siteId, seed, onBack, form }: TripContentProps) {
  const [route, setRoute] = useState<TripRoute | null>(() => (needsCopies(siteId, seed) ? null : tripRoute(siteId, seed, [])));
  const [message, setMessage] = useState("");
  useEffect(() => {
    if (!needsCopies(siteId, seed)) return setRoute(tripRoute(siteId, seed, []));
    let live = true;
    setRoute(null);
    siteCopies(siteId).then(
      (copies) => live && setRoute(tripRoute(siteId, seed, copies)),
      (error) => live && (setMessage(sentence(error)), setRoute({ page: "form" })),
    );
    return () => void (live = false);
  }, [siteId, seed]);

  if (!route) return <p role="status">Opening the trip…</p>;
  if (route.page === "publishing") return <TripPublishing siteId={siteId} tripId={route.tripId} onBack={onBack} />;
  return (
    <>
      {message && <p role="alert">{message}</p>}
      {form()}
    </>
  );
}
