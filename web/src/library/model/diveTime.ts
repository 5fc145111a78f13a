// A dive's start as the dive form edits it: a date, a local time and a UTC offset, read from the stored
// timestamp and written back. An edit that changes nothing gives back the stored text, seconds and all.

import { daysInMonth } from "./primitives";
import { trimWhiteSpace } from "./text";

/** The form's time fields; `zone` and `occurrence` are used only when a named zone is chosen. */
export interface DiveTimeFields {
  date: string;
  time: string;
  offset: string;
  zone?: string | null;
  occurrence?: string | null;
}

export interface ParsedDiveTime {
  date: string;
  time: string;
  offset: string;
}

export const storedTimeMessage = "The stored dive time is not a supported offset-aware timestamp.";
export const dateFormMessage = "Use YYYY-MM-DD for the dive date.";
export const realDateMessage = "Enter a real calendar date.";
export const timeMessage = "Use HH:MM for the start time.";
export const offsetMessage = "Use Z or an offset such as +02:00 for the timezone.";

const storedPattern = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2})(?::\d{2}(?:\.\d{1,3})?)?(Z|[+-]\d{2}:\d{2})$/;
const datePattern = /^(\d{4})-(\d{2})-(\d{2})$/;
const timePattern = /^(\d{2}):(\d{2})$/;
const offsetPattern = /^(?:Z|([+-])(\d{2}):(\d{2}))$/;

export function parseDiveTime(stored: string): ParsedDiveTime {
  const match = typeof stored === "string" ? storedPattern.exec(stored) : null;
  if (!match) throw new Error(storedTimeMessage);
  return { date: match[1]!, time: match[2]!, offset: match[3]! };
}

/** The trimmed date when it names a real day of the Gregorian calendar. */
export function checkDiveDate(text: string): string {
  const date = trimWhiteSpace(text);
  const match = datePattern.exec(date);
  if (!match) throw new Error(dateFormMessage);
  const [year, month, day] = match.slice(1).map(Number) as [number, number, number];
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) throw new Error(realDateMessage);
  return date;
}

export function checkDiveClock(text: string): string {
  const time = trimWhiteSpace(text);
  const match = timePattern.exec(time);
  if (!match || Number(match[1]) > 23 || Number(match[2]) > 59) throw new Error(timeMessage);
  return time;
}

/** Minutes east of UTC of an offset text ("Z", "+02:00", "-00:00"); null when it is not one. */
export function offsetTextMinutes(text: string): number | null {
  const match = offsetPattern.exec(text);
  if (!match) return null;
  if (match[1] === undefined) return 0;
  const hours = Number(match[2]);
  const minutes = Number(match[3]);
  if (hours > 14 || minutes > 59 || (hours === 14 && minutes !== 0)) return null;
  return (match[1] === "-" ? -1 : 1) * (hours * 60 + minutes);
}

export function checkOffset(text: string): string {
  const offset = trimWhiteSpace(text).toUpperCase();
  if (offsetTextMinutes(offset) === null) throw new Error(offsetMessage);
  return offset;
}

/** "Z" for zero, else the sign and two-digit hours and minutes, with an ASCII sign. */
export function offsetText(minutes: number): string {
  if (minutes === 0) return "Z";
  const size = Math.abs(minutes);
  const pad = (value: number) => String(value).padStart(2, "0");
  return `${minutes < 0 ? "-" : "+"}${pad(Math.floor(size / 60))}:${pad(size % 60)}`;
}

export function offsetLabel(offset: string): string {
  return offset === "Z" ? "UTC" : `UTC${offset}`;
}

/** −12:00 to +14:00 in steps of 15 minutes, "Z" in the middle. */
export const fixedOffsets: readonly string[] = Array.from({ length: 105 }, (_, index) => offsetText(-720 + index * 15));

/** The timestamp to store for the edited fields; the stored text itself when they are the ones it holds. */
export function composeDiveTime(fields: Pick<DiveTimeFields, "date" | "time" | "offset">, stored?: string): string {
  const date = checkDiveDate(fields.date);
  const time = checkDiveClock(fields.time);
  const offset = checkOffset(fields.offset);
  if (stored !== undefined && storedPattern.test(stored)) {
    const before = parseDiveTime(stored);
    if (before.date === date && before.time === time && before.offset === offset) return stored;
  }
  return `${date}T${time}:00${offset}`;
}
