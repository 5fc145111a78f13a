// Named time zones in the dive form: the offsets a zone can have at a local date and time (none in the hour
// the clocks skip, two in the hour they repeat), the choice among them, and the zones offered.

import { checkDiveClock, checkDiveDate, composeDiveTime, type DiveTimeFields, offsetText, offsetTextMinutes, parseDiveTime } from "./diveTime";
import { builtInTimeZones } from "./timeZoneNames";

export const skippedTimeMessage =
  "This local time does not exist in this timezone because the clocks changed. Choose another time or a fixed UTC offset.";
export const repeatedTimeMessage = "The clocks go back at this time. Choose the first or second occurrence.";
export const unknownZoneMessage = "This timezone is unavailable on this device. Choose a fixed UTC offset.";

export interface ZoneResolution {
  candidates: string[];
  offset: string | null;
  error: string | null;
}

const minuteMs = 60_000;
const hourMs = 3_600_000;
/** 13 samples 6 hours apart cover every clock change within a day and a half of the time asked about. */
const sampleHours = Array.from({ length: 13 }, (_, index) => (index - 6) * 6);

// One formatter per zone: building one reads the zone's rules, and a candidate search formats many instants.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatterOf(zone: string): Intl.DateTimeFormat {
  let formatter = formatters.get(zone);
  if (!formatter) {
    try {
      formatter = new Intl.DateTimeFormat("en-US", {
        timeZone: zone, calendar: "gregory", numberingSystem: "latn", hourCycle: "h23", era: "short",
        year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric", second: "numeric",
      });
    } catch {
      throw new Error(unknownZoneMessage);
    }
    formatters.set(zone, formatter);
  }
  return formatter;
}

/** Milliseconds of a wall-clock reading taken as UTC; years below 100 are meant literally. */
function wallClockMs(year: number, month: number, day: number, hour: number, minute: number, second = 0): number {
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, 0);
  return date.getTime();
}

/** The zone's offset from UTC at an instant, in minutes (fractional for the local mean times of old dates). */
function zoneOffsetAt(zone: string, instant: number): number {
  const parts: Record<string, string> = {};
  for (const part of formatterOf(zone).formatToParts(instant)) parts[part.type] = part.value;
  const year = parts.era === "BC" ? 1 - Number(parts.year) : Number(parts.year);
  const reading = wallClockMs(year, Number(parts.month), Number(parts.day), Number(parts.hour), Number(parts.minute), Number(parts.second));
  return (reading - instant) / minuteMs;
}

/** The offsets the zone can have at that local date and time, largest (the first occurrence) first. */
export function zoneOffsetCandidates(date: string, time: string, zone: string): string[] {
  const [year, month, day] = checkDiveDate(date).split("-").map(Number) as [number, number, number];
  const [hour, minute] = checkDiveClock(time).split(":").map(Number) as [number, number];
  const local = wallClockMs(year, month, day, hour, minute);
  const sampled = new Set(sampleHours.map((hours) => zoneOffsetAt(zone, local + hours * hourMs)));
  // An offset is a candidate only when the zone really has it at the instant that local time would be.
  const possible = [...sampled].filter((minutes) =>
    Number.isInteger(minutes) && Math.abs(minutes) <= 840 && zoneOffsetAt(zone, local - minutes * minuteMs) === minutes);
  return possible.sort((a, b) => b - a).map(offsetText);
}

const hasZone = (fields: DiveTimeFields): fields is DiveTimeFields & { zone: string } =>
  typeof fields.zone === "string" && fields.zone !== "";

/** The offset the fields name, or the reason there is none; the form shows the reason while the diver edits. */
export function resolveZoneOffset(fields: DiveTimeFields): ZoneResolution {
  if (!hasZone(fields)) return { candidates: [fields.offset], offset: fields.offset, error: null };
  let candidates: string[];
  try {
    candidates = zoneOffsetCandidates(fields.date, fields.time, fields.zone);
  } catch (error) {
    return { candidates: [], offset: null, error: error instanceof Error ? error.message : String(error) };
  }
  if (candidates.length === 0) return { candidates, offset: null, error: skippedTimeMessage };
  if (candidates.length === 1) return { candidates, offset: candidates[0]!, error: null };
  const chosen = candidates.find((candidate) => candidate === fields.occurrence);
  return chosen === undefined ? { candidates, offset: null, error: repeatedTimeMessage } : { candidates, offset: chosen, error: null };
}

/** The timestamp to store for fields with a named zone; a UTC result keeps the stored spelling of UTC. */
export function composeZonedDiveTime(fields: DiveTimeFields, stored: string): string {
  const { offset, error } = resolveZoneOffset(fields);
  if (offset === null) throw new Error(error ?? unknownZoneMessage);
  let storedOffset: string | null = null;
  try {
    storedOffset = parseDiveTime(stored).offset;
  } catch {
    storedOffset = null;
  }
  const bothUtc = storedOffset !== null && offsetTextMinutes(storedOffset) === 0 && offsetTextMinutes(offset) === 0;
  return composeDiveTime({ ...fields, offset: bothUtc ? storedOffset! : offset }, stored);
}

/** The platform's zones where it lists them, else the built-in list; only names with a region. */
export function listTimeZones(): string[] {
  const platform = typeof Intl.supportedValuesOf === "function" ? Intl.supportedValuesOf("timeZone") : builtInTimeZones;
  return platform.filter((name) => name.includes("/"));
}
