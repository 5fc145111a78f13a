// The local trip as the snapshot carries it, and the front end's trip check, run before `save_trip` and
// on every trip of a snapshot. The check throws the first broken rule's sentence.

import { fail } from "../errors";
import type { Unchecked } from "../library/inventory";
import { isDiveList, isNamed, isOptionalDate } from "./checks";

export interface Trip {
  id: string;
  name: string;
  description: string;
  location: string;
  startsOn: string;
  endsOn: string;
  coverDataUrl: string | null;
  diveIds: string[];
}

export function checkTrip(trip: Unchecked<Trip>): void {
  if (!isNamed(trip.name)) fail("Give your trip a name.");
  if (!isOptionalDate(trip.startsOn) || !isOptionalDate(trip.endsOn)) fail("Choose valid trip dates.");
  // Both are calendar dates or empty by now, and dates in this form compare as text.
  if (trip.startsOn !== "" && trip.endsOn !== "" && (trip.endsOn as string) < (trip.startsOn as string)) {
    fail("The trip end date must be on or after the start date.");
  }
  if (!isDiveList(trip.diveIds)) fail("Choose each dive only once.");
}
