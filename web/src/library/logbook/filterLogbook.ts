// Search, story filter and order of the logbook list, its month groups and its paging.

import { localDiveDay } from "../model";
import type { DiveRecord } from "../model";
import type { StoryStatus } from "./storyStatus";

export type StoryFilter = "all" | "needs-story" | "published";

export interface LogbookQuery {
  query: string;
  filter: StoryFilter;
  oldestFirst: boolean;
}

export const pageSize = 100;

// Records are immutable once checked, so a record's search text can be kept for as long as the record lives;
// typing then costs one substring test per dive.
const searchTexts = new WeakMap<DiveRecord, string>();

export function searchText(record: DiveRecord): string {
  let text = searchTexts.get(record);
  if (text === undefined) {
    const { sidecar, annotations } = record;
    text = [
      sidecar.title, sidecar.site?.name ?? "", sidecar.site?.region ?? "", record.sidecar.dive.number ?? "",
      localDiveDay(record), (annotations?.tags ?? []).join(" "), (annotations?.buddies ?? []).map((buddy) => buddy.name).join(" "),
    ].join(" ").toLocaleLowerCase();
    searchTexts.set(record, text);
  }
  return text;
}

// The local day of each record, kept like its search text: the month groups and a list ordered anew read it again.
const localDays = new WeakMap<DiveRecord, string>();

function listDay(record: DiveRecord): string {
  let day = localDays.get(record);
  if (day === undefined) {
    day = localDiveDay(record);
    localDays.set(record, day);
  }
  return day;
}

const textOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

interface OrderKeys {
  day: string;
  startedAt: string;
  id: string;
  record: DiveRecord;
}

function newestKeysFirst(a: OrderKeys, b: OrderKeys): number {
  return textOrder(b.day, a.day) || textOrder(b.startedAt, a.startedAt) || textOrder(a.id, b.id);
}

/**
 * Every dive in list order. Filtering keeps that order, so a list ordered once serves every query typed. Each
 * dive's keys are read once before the sort rather than in each of its comparisons, which at 10,000 dives took
 * longer than the rest of the list's first drawing.
 */
export function orderLogbook(records: readonly DiveRecord[], oldestFirst: boolean): DiveRecord[] {
  const keys = records.map((record): OrderKeys => ({ day: listDay(record), startedAt: record.sidecar.dive.startedAt, id: record.id, record }));
  keys.sort(oldestFirst ? (a, b) => newestKeysFirst(b, a) : newestKeysFirst);
  return keys.map((entry) => entry.record);
}

/** The dives of a list in list order that match the search and the story filter. */
export function matchLogbook(
  ordered: readonly DiveRecord[], { query, filter }: Omit<LogbookQuery, "oldestFirst">, statusOf: (record: DiveRecord) => StoryStatus,
): DiveRecord[] {
  const needle = query.trim().toLocaleLowerCase();
  return ordered.filter((record) => {
    if (needle !== "" && !searchText(record).includes(needle)) return false;
    if (filter === "all") return true;
    const status = statusOf(record);
    return filter === "published" ? status === "published" : status === "none";
  });
}

/** The matching dives in list order. */
export function filterLogbook(
  records: readonly DiveRecord[], query: LogbookQuery, statusOf: (record: DiveRecord) => StoryStatus,
): DiveRecord[] {
  return matchLogbook(orderLogbook(records, query.oldestFirst), query, statusOf);
}

export const monthKey = (record: DiveRecord) => listDay(record).slice(0, 7);

const realMonth = /^(\d{4})-(0[1-9]|1[0-2])$/;

/**
 * The month and year of a "YYYY-MM" key in the locale's long form; "—" for a key that is no month, which a
 * record from a file or the cloud can carry, since nothing checks its local start.
 */
export function monthHeading(key: string): string {
  const match = realMonth.exec(key);
  if (!match || match[1] === "0000") return "—";
  const firstDay = new Date(Date.UTC(Number(match[1]), Number(match[2]) - 1, 1, 12));
  firstDay.setUTCFullYear(Number(match[1]));
  return monthFormat().format(firstDay);
}

// One formatter for every heading, in the page's locale, which lasts as long as the page: making one per call,
// as toLocaleDateString does, costs far more than the formatting.
let monthFormatter: Intl.DateTimeFormat | undefined;

function monthFormat(): Intl.DateTimeFormat {
  monthFormatter ??= new Intl.DateTimeFormat(undefined, { month: "long", year: "numeric", timeZone: "UTC" });
  return monthFormatter;
}

/**
 * Makes the headings' formatter ahead of the list's first drawing. The page's first one takes some 20 ms (the
 * engine reads the locale's calendar data then), which is better spent in a turn of its own while a library loads.
 */
export function prepareMonthHeadings(): void {
  monthFormat();
}

export const diveCount = (count: number) => `${count.toLocaleString()} ${count === 1 ? "dive" : "dives"}`;

export interface MonthGroup {
  key: string;
  heading: string;
  /** Every matching dive of the month, not only the shown ones. */
  count: string;
  dives: DiveRecord[];
}

/** The shown dives grouped by month in list order. */
export function monthGroups(shown: readonly DiveRecord[], matching: readonly DiveRecord[]): MonthGroup[] {
  const counts = new Map<string, number>();
  for (const record of matching) {
    const key = monthKey(record);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const groups: MonthGroup[] = [];
  for (const record of shown) {
    const key = monthKey(record);
    const last = groups[groups.length - 1];
    if (last && last.key === key) last.dives.push(record);
    else groups.push({ key, heading: monthHeading(key), count: diveCount(counts.get(key) ?? 0), dives: [record] });
  }
  return groups;
}

/** How many rows the list's first drawing holds (more than a window shows), and each later drawing adds. */
export const firstDrawnRows = 25;

/** The rows drawn in the turn after one that drew `rows`: all of them (Infinity) once a page is reached. */
export const drawnRowsAfter = (rows: number): number => (rows + firstDrawnRows >= pageSize ? Infinity : rows + firstDrawnRows);

/** The groups cut to their first `rows` dives in all; headings and counts stay those of the whole groups. */
export function firstRows(groups: readonly MonthGroup[], rows: number): readonly MonthGroup[] {
  const cut: MonthGroup[] = [];
  let left = rows;
  for (const group of groups) {
    if (left <= 0) break;
    cut.push(group.dives.length <= left ? group : { ...group, dives: group.dives.slice(0, left) });
    left -= group.dives.length;
  }
  return cut;
}

/** The paging line, or null when every matching dive is shown. */
export function pagingText(shown: number, matching: number): string | null {
  return shown < matching ? `Showing ${shown} of ${matching.toLocaleString()} dives` : null;
}

/** The dive of the quick view: the selected one when it is shown, else the first shown. */
export function quickViewDive(shown: readonly DiveRecord[], selectedId: string | null): DiveRecord | null {
  return shown.find((record) => record.id === selectedId) ?? shown[0] ?? null;
}
