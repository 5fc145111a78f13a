// What the gear, critter and trip pages read of the dives they list: the linked dives in order, their count
// and total time, a dive's local calendar date and the short lines that name a dive.

import type { DiveRecord } from "../library/model";
import { formatDate } from "../preferences/dates";
import { formatWithUnit } from "../preferences/units";

export const dayMilliseconds = 86_400_000;

export interface DiveUsage {
  dives: DiveRecord[];
  count: number;
  totalSeconds: number;
}

const startOf = (record: DiveRecord): number => Date.parse(record.sidecar.dive.startedAt) || 0;

/** The dives of the snapshot the ids name, in start order ("oldest" or "newest" first). */
export function divesOf(ids: readonly string[], records: readonly DiveRecord[], order: "oldest" | "newest"): DiveUsage {
  const wanted = new Set(ids);
  const sign = order === "oldest" ? 1 : -1;
  // Each start is read once, not in every comparison: a form over 10,000 dives sorted them in a fifth of a second.
  // The sort is stable, so dives that start together keep the snapshot's order, as before.
  const dives = records.filter((record) => wanted.has(record.id)).map((record) => ({ record, start: startOf(record) }))
    .sort((a, b) => sign * (a.start - b.start)).map(({ record }) => record);
  return { dives, count: dives.length, totalSeconds: dives.reduce((sum, record) => sum + record.sidecar.dive.durationSeconds, 0) };
}

/** Every dive, newest first. */
export const newestFirst = (records: readonly DiveRecord[]): DiveRecord[] =>
  divesOf(records.map((record) => record.id), records, "newest").dives;

/** A total time as hours and minutes, from the whole minutes: "2h 5m". */
export function totalTimeText(seconds: number): string {
  const minutes = Math.round(seconds / 60);
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
}

/** The dive's calendar date where it was logged: the date its stored start is written with. */
export const diveDay = (record: DiveRecord): string => record.sidecar.dive.startedAt.slice(0, 10);

export const diveDate = (record: DiveRecord): string => formatDate(diveDay(record));

export const diveNumber = (record: DiveRecord): string =>
  record.sidecar.dive.number == null ? "—" : `#${record.sidecar.dive.number}`;

export const diveMinutes = (record: DiveRecord): string => `${Math.round(record.sidecar.dive.durationSeconds / 60)} min`;

export const diveDepth = (record: DiveRecord): string => formatWithUnit(record.sidecar.dive.maxDepthM, "depth");

/** The site's name as the dive records it, or "" when none is recorded. */
export const siteName = (record: DiveRecord): string => record.sidecar.site?.name ?? "";

/** The dive named in a choice: number · title · date. */
export const diveChoiceText = (record: DiveRecord): string => `${diveNumber(record)} · ${record.sidecar.title} · ${diveDate(record)}`;

/** The dives whose title, site or number contain the search, lower-cased. */
export function searchDives(records: readonly DiveRecord[], search: string, withSite: boolean): DiveRecord[] {
  const wanted = search.trim().toLowerCase();
  if (wanted === "") return [...records];
  return records.filter((record) => {
    const texts = [record.sidecar.title, withSite ? siteName(record) : String(record.sidecar.dive.number ?? "")];
    return texts.join(" ").toLowerCase().includes(wanted);
  });
}
