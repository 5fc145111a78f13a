// The texts of a dive page's header, place and facts, and of its previous and next buttons.

import { formatDate } from "../../preferences/dates";
import { formatWithUnit } from "../../preferences/units";
import { type DiveRecord, displaySummary, localDiveDay } from "../model";
import type { LatLng } from "../diveMap/located";

export const locationNotRecorded = "Location not recorded";

/** "Dive 12", or "—" for a dive without a number. */
export function diveLabel(record: DiveRecord): string {
  const number = record.sidecar.dive.number;
  return typeof number === "number" && Number.isFinite(number) ? `Dive ${number}` : "—";
}

/** The header's date line. */
export const privateLogLine = (record: DiveRecord) => `${formatDate(localDiveDay(record))} · Private dive log`;

/** The site name (or that there is none) and the region. */
export function siteLine(record: DiveRecord): string {
  const site = record.sidecar.site;
  const name = site?.name.trim() || locationNotRecorded;
  return site?.region ? `${name} · ${site.region}` : name;
}

export const positionText = ({ lat, lng }: LatLng) => `${lat.toFixed(4)}°, ${lng.toFixed(4)}°`;

/** The title of a previous or next button: the neighbour's title and date, or which end this dive is at. */
export function neighbourTitle(neighbour: DiveRecord | undefined, end: "First log" | "Last log"): string {
  return neighbour ? `${neighbour.sidecar.title} · ${formatDate(localDiveDay(neighbour))}` : end;
}

export interface Fact {
  label: string;
  value: string;
}

export function diveFacts(record: DiveRecord): Fact[] {
  const dive = displaySummary(record.sidecar).dive;
  return [
    { label: "Maximum depth", value: formatWithUnit(dive.maxDepthM, "depth") },
    { label: "Dive time", value: `${Math.round(dive.durationSeconds / 60)} min` },
    { label: "Water temperature", value: formatWithUnit(dive.waterTemperatureC?.min, "temperature") },
    { label: "Mode", value: dive.mode.replace(/-/g, " ").toUpperCase() },
  ];
}
