// The summary of one period of the library: totals, the chart buckets and the coverage of each measurement.
// Plain rules over the snapshot's records; the screen only renders what this gives.

import { isCalendarDate } from "../../preferences/dates";
import type { MeasurementSystem } from "../../preferences/preferences";
import { toDisplay, unit } from "../../preferences/units";
import { type DiveRecord, localDiveDay } from "../model";

export type Period = number | "all";
export type BucketKind = "activity" | "depth" | "place" | "mode";

export interface Bucket {
  key: string;
  label: string;
  records: DiveRecord[];
  /** Only on the month buckets of a year: the month lies after the current month. */
  future?: boolean;
}

export interface StatisticsSelection {
  kind: BucketKind;
  key: string;
}

export interface DiveStatistics {
  period: Period;
  years: number[];
  records: DiveRecord[];
  activity: Bucket[];
  depths: Bucket[];
  places: Bucket[];
  modes: Bucket[];
  busiest: Bucket | null;
  seconds: number;
  durationCount: number;
  depthCount: number;
  dateCount: number;
  averageMinutes: number | null;
  averageMaxDepth: number | null;
  siteCount: number;
  siteCoverage: number;
  temperature: { min: number; max: number; count: number } | null;
}

export const modeLabels: Record<string, string> = {
  "open-circuit": "Open circuit",
  ccr: "Rebreather (CCR)",
  scr: "Rebreather (SCR)",
  freedive: "Freediving",
  gauge: "Gauge",
};

const depthBounds = [0, 10, 20, 30, 40];

/** The dive's local date when it is a real calendar date with a year other than 0000, else null. */
export function validLocalDate(record: DiveRecord): string | null {
  const day = localDiveDay(record);
  return day !== "" && isCalendarDate(day) ? day : null;
}

const textOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Local date descending (dives without a valid date last), then id ascending. */
export function byDateThenId(a: DiveRecord, b: DiveRecord): number {
  return textOrder(validLocalDate(b) ?? "", validLocalDate(a) ?? "") || textOrder(a.id, b.id);
}

const byCountThenLabel = (a: Bucket, b: Bucket) => b.records.length - a.records.length || a.label.localeCompare(b.label);

const squeeze = (text: string | null | undefined) => (text ?? "").trim().replace(/\s+/g, " ");

/** Locale grouping with at most the given decimals. */
export function formatNumber(value: number, decimals = 0): string {
  return value.toLocaleString(undefined, { maximumFractionDigits: decimals });
}

export function diveCount(count: number): string {
  return `${formatNumber(count)} ${count === 1 ? "dive" : "dives"}`;
}

/** The depth buckets' labels in the diver's unit: "0–<10 m" … "40+ m". */
export function depthLabels(system: MeasurementSystem): string[] {
  const shown = (metres: number) => formatNumber(Math.round(toDisplay(metres, "depth", system) * 10) / 10, 1);
  const suffix = unit("depth", system);
  return depthBounds.map((lower, index) =>
    index < 4 ? `${shown(lower)}–<${shown(depthBounds[index + 1]!)} ${suffix}` : `${shown(lower)}+ ${suffix}`);
}

function monthLabel(year: number, month: number): string {
  return new Date(Date.UTC(year, month - 1, 1, 12)).toLocaleString(undefined, { month: "short", timeZone: "UTC" });
}

function activityBuckets(period: Period, years: number[], today: string): Bucket[] {
  if (period === "all") {
    if (years.length === 0) return [];
    const buckets: Bucket[] = [];
    for (let year = years[years.length - 1]!; year <= years[0]!; year += 1) {
      buckets.push({ key: String(year), label: String(year), records: [] });
    }
    return buckets;
  }
  const currentMonth = today.slice(0, 7);
  return Array.from({ length: 12 }, (_, index) => {
    const key = `${String(period).padStart(4, "0")}-${String(index + 1).padStart(2, "0")}`;
    return { key, label: monthLabel(period, index + 1), records: [], future: key > currentMonth };
  });
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function diveStatistics(
  records: readonly DiveRecord[], period: Period | null, today: string, system: MeasurementSystem = "metric",
): DiveStatistics {
  const dated = records.map((record) => ({ record, date: validLocalDate(record) }));
  const years = [...new Set(dated.flatMap(({ date }) => (date ? [Number(date.slice(0, 4))] : [])))].sort((a, b) => b - a);
  const used: Period = period ?? years[0] ?? Number(today.slice(0, 4));
  const chosen = dated
    .filter(({ date }) => used === "all" || (date !== null && Number(date.slice(0, 4)) === used))
    .map(({ record }) => record)
    .sort(byDateThenId);

  const activity = activityBuckets(used, years, today);
  const activityByKey = new Map(activity.map((bucket) => [bucket.key, bucket]));
  const depths: Bucket[] = depthLabels(system).map((label, index) => ({ key: String(index), label, records: [] }));
  const sites = new Map<string, Bucket>();
  const missing: Bucket = { key: "missing", label: "Site not recorded", records: [] };
  const modes = new Map<string, Bucket>();
  let seconds = 0, durationCount = 0, depthSum = 0, depthCount = 0, dateCount = 0;
  let temperature: DiveStatistics["temperature"] = null;

  for (const record of chosen) {
    const { dive } = record.sidecar;
    const date = validLocalDate(record);
    if (date) {
      dateCount += 1;
      activityByKey.get(used === "all" ? date.slice(0, 4) : date.slice(0, 7))?.records.push(record);
    }
    if (finite(dive.durationSeconds) && dive.durationSeconds > 0) {
      seconds += dive.durationSeconds;
      durationCount += 1;
    }
    if (finite(dive.maxDepthM) && dive.maxDepthM >= 0) {
      depths[Math.min(4, Math.floor(dive.maxDepthM / 10))]!.records.push(record);
      depthSum += dive.maxDepthM;
      depthCount += 1;
    }
    const water = dive.waterTemperatureC;
    if (water && finite(water.min) && finite(water.max) && water.min <= water.max) {
      temperature = temperature
        ? { min: Math.min(temperature.min, water.min), max: Math.max(temperature.max, water.max), count: temperature.count + 1 }
        : { min: water.min, max: water.max, count: 1 };
    }
    const name = squeeze(record.sidecar.site?.name);
    if (name === "") {
      missing.records.push(record);
    } else {
      const region = squeeze(record.sidecar.site?.region);
      const key = JSON.stringify([name.toLowerCase(), region.toLowerCase()]);
      const site = sites.get(key) ?? { key, label: region === "" ? name : `${name} · ${region}`, records: [] };
      site.records.push(record);
      sites.set(key, site);
    }
    const mode = modes.get(dive.mode) ?? { key: dive.mode, label: modeLabels[dive.mode] ?? dive.mode, records: [] };
    mode.records.push(record);
    modes.set(dive.mode, mode);
  }

  const ranked = [...sites.values()].sort(byCountThenLabel);
  const places = ranked.slice(0, 5);
  if (ranked.length > 5) {
    const other = ranked.slice(5).flatMap((site) => site.records).sort(byDateThenId);
    places.push({ key: "other", label: "Other recorded sites", records: other });
  }
  if (missing.records.length > 0) places.push(missing);
  const busiest = activity.filter((bucket) => bucket.records.length > 0).sort(byCountThenLabel)[0] ?? null;

  return {
    period: used, years, records: chosen, activity, depths, places, modes: [...modes.values()].sort(byCountThenLabel), busiest,
    seconds, durationCount, depthCount, dateCount,
    averageMinutes: durationCount > 0 ? seconds / durationCount / 60 : null,
    averageMaxDepth: depthCount > 0 ? depthSum / depthCount : null,
    siteCount: sites.size,
    siteCoverage: chosen.length - missing.records.length,
    temperature,
  };
}

function bucketsOf(summary: DiveStatistics, kind: BucketKind): Bucket[] {
  switch (kind) {
    case "activity":
      return summary.activity;
    case "depth":
      return summary.depths;
    case "place":
      return summary.places;
    case "mode":
      return summary.modes;
  }
}

/** The selected bucket, or null when its kind and key no longer name one in this summary. */
export function statisticsSelection(summary: DiveStatistics, selection: StatisticsSelection | null | undefined): Bucket | null {
  if (!selection) return null;
  return bucketsOf(summary, selection.kind).find((bucket) => bucket.key === selection.key) ?? null;
}

/** The period menu: "all", then the current year, the dated years and the chosen year, newest first. */
export function periodChoices(summary: DiveStatistics, today: string): Period[] {
  const years = new Set([Number(today.slice(0, 4)), ...summary.years]);
  if (summary.period !== "all") years.add(summary.period);
  return ["all", ...[...years].sort((a, b) => b - a)];
}

export function periodName(period: Period): string {
  return period === "all" ? "All time" : String(period);
}

/** The coverage line under the charts. */
export function coverageLine(summary: DiveStatistics): string {
  const total = summary.records.length;
  return `Data coverage · Dates: ${summary.dateCount}/${total} · Duration: ${summary.durationCount}/${total} · `
    + `Max depth: ${summary.depthCount}/${total} · Sites: ${summary.siteCoverage}/${total} · `
    + `Temperature: ${summary.temperature?.count ?? 0}/${total}. Missing measurements are excluded from averages and ranges.`;
}
