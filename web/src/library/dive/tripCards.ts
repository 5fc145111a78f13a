// The trip cards of a dive page: the local trips that list the dive, with their dates written out.

import { formatDate } from "../../preferences/dates";
import type { Trip } from "../../records/trips";

export interface TripCard {
  id: string;
  name: string;
  location: string;
  dates: string;
  cover: string | null;
  /** The name's first letter in capitals, shown where there is no cover. */
  initial: string;
}

/** A trip's dates as its card shows them. */
export function tripDates(startsOn: string, endsOn: string, format = (date: string) => formatDate(date)): string {
  if (startsOn && endsOn) return startsOn === endsOn ? format(startsOn) : `${format(startsOn)} – ${format(endsOn)}`;
  if (startsOn) return `From ${format(startsOn)}`;
  if (endsOn) return `Until ${format(endsOn)}`;
  return "Dates to be decided";
}

export function tripCards(trips: readonly Trip[], diveId: string): TripCard[] {
  return trips.filter((trip) => trip.diveIds.includes(diveId)).map((trip) => ({
    id: trip.id, name: trip.name, location: trip.location, dates: tripDates(trip.startsOn, trip.endsOn),
    cover: trip.coverDataUrl, initial: [...trip.name.trim()][0]?.toLocaleUpperCase() ?? "",
  }));
}
