// Which dives have a position the map can show. The record check already refuses most bad positions, but
// the map reads records it did not check (a logbook of another version), so it tests every part again.

import type { DiveRecord } from "../model";

export interface LatLng {
  lat: number;
  lng: number;
}

const coordinate = (value: unknown, limit: number): value is number =>
  typeof value === "number" && Number.isFinite(value) && Math.abs(value) <= limit;

/** The dive's recorded position, or null when it has none the map can place. */
export function locatedPosition(record: DiveRecord): LatLng | null {
  const position: unknown = record.sidecar.site?.position;
  if (typeof position !== "object" || position === null) return null;
  const { lat, lng } = position as Record<string, unknown>;
  return coordinate(lat, 90) && coordinate(lng, 180) ? { lat, lng } : null;
}

export interface LocatedDive {
  id: string;
  position: LatLng;
}

export interface LocatedDives {
  located: LocatedDive[];
  /** How many dives count as without coordinates. */
  without: number;
}

export function locatedDives(records: readonly DiveRecord[]): LocatedDives {
  const located: LocatedDive[] = [];
  for (const record of records) {
    const position = locatedPosition(record);
    if (position) located.push({ id: record.id, position });
  }
  return { located, without: records.length - located.length };
}

const dives = (count: number) => `${count} ${count === 1 ? "dive" : "dives"}`;

/** "3 dives with a location · 1 without coordinates", the second part only when there are any. */
export function countLine({ located, without }: LocatedDives): string {
  return `${dives(located.length)} with a location${without > 0 ? ` · ${without} without coordinates` : ""}`;
}

/** A marker's title and alternative text. */
export const markerTitle = (count: number) => `${dives(count)} — show logs`;

/** The selection's heading. */
export const selectionHeading = (count: number) => `${dives(count)} here`;
