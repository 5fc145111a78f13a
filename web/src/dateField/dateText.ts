// Reading and writing the date field's text in the diver's date format, and the field's verdict on it.
// The field hands its owner "YYYY-MM-DD" or the empty text, whatever the format; years run from 0100 to 9999.

import { writeDate } from "../preferences/dates";
import type { DateFormat } from "../preferences/preferences";

export const firstYear = 100;
export const lastYear = 9999;

const shapes: Record<DateFormat, { pattern: RegExp; order: [year: number, month: number, day: number] }> = {
  "YYYY-MM-DD": { pattern: /^(\d{4})-(\d{2})-(\d{2})$/, order: [1, 2, 3] },
  "DD/MM/YYYY": { pattern: /^(\d{2})\/(\d{2})\/(\d{4})$/, order: [3, 2, 1] },
  "MM/DD/YYYY": { pattern: /^(\d{2})\/(\d{2})\/(\d{4})$/, order: [3, 1, 2] },
};

/** The last day of a month (1–12) in the UTC calendar: 29 for February of a leap year. */
export function daysInMonth(year: number, month: number): number {
  const date = new Date(0);
  date.setUTCFullYear(year, month, 0); // day 0 of the next month is the last day of this one
  return date.getUTCDate();
}

/** "YYYY-MM-DD" with the year written in four digits. */
export function isoDate(year: number, month: number, day: number): string {
  return `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
}

/** The date the text names in the given format, or null: exact shape only, no spaces, no single digits. */
export function readDateText(text: string, format: DateFormat): string | null {
  const { pattern, order } = shapes[format];
  const match = pattern.exec(text);
  if (!match) return null;
  const [year, month, day] = order.map((group) => Number(match[group]));
  if (year === undefined || month === undefined || day === undefined) return null;
  if (year < firstYear || year > lastYear || month < 1 || month > 12) return null;
  if (day < 1 || day > daysInMonth(year, month)) return null;
  return isoDate(year, month, day);
}

/** The text a value shows in the given format; empty for the empty value. */
export function displayText(value: string, format: DateFormat): string {
  return value === "" ? "" : writeDate(value, format);
}

export function formatMessage(format: DateFormat): string {
  return `Enter a valid date as ${format}, or use the calendar.`;
}

export function earliestMessage(earliest: string, format: DateFormat): string {
  return `Choose ${writeDate(earliest, format)} or later.`;
}

export interface FieldRules {
  format: DateFormat;
  earliest?: string | undefined;
  required: boolean;
}

/** What the field makes of its text: the value to pass on (undefined: none), the form validity and the error shown on leaving. */
export interface FieldVerdict {
  value: string | undefined;
  validity: string; // empty when valid
  error: string; // shown once the diver leaves the field
}

export function judgeText(text: string, { format, earliest, required }: FieldRules): FieldVerdict {
  const invalid = formatMessage(format);
  if (text === "") {
    return required ? { value: undefined, validity: invalid, error: invalid } : { value: "", validity: "", error: "" };
  }
  const date = readDateText(text, format);
  if (date === null) return { value: undefined, validity: invalid, error: invalid };
  // "YYYY-MM-DD" texts with four-digit years compare in date order.
  if (earliest && date < earliest) return { value: undefined, validity: invalid, error: earliestMessage(earliest, format) };
  return { value: date, validity: "", error: "" };
}
