// Calendar dates and timestamps written in the diver's date format.
// Dates travel as "YYYY-MM-DD" text; only these functions turn them into what the screen shows.

import { current, type DateFormat } from "./preferences";

const isoShape = /^\d{4}-\d{2}-\d{2}$/;

/** True for the empty text and for a real "YYYY-MM-DD" date from year 0001 (so 2026-02-30 is false). */
export function isCalendarDate(text: string): boolean {
  if (text === "") return true;
  if (!isoShape.test(text) || text.startsWith("0000")) return false;
  const parsed = new Date(`${text}T00:00:00Z`);
  return !Number.isNaN(parsed.getTime()) && parsed.toISOString().slice(0, 10) === text;
}

/** Writes a valid "YYYY-MM-DD" date in the given format. */
export function writeDate(iso: string, format: DateFormat): string {
  const [year, month, day] = iso.split("-");
  switch (format) {
    case "DD/MM/YYYY":
      return `${day}/${month}/${year}`;
    case "MM/DD/YYYY":
      return `${month}/${day}/${year}`;
    case "YYYY-MM-DD":
      return iso;
  }
}

/** The date part (first ten characters) of a date or timestamp in the current format; "—" when there is none. */
export function formatDate(text: string | null | undefined, format: DateFormat = current().dateFormat): string {
  const date = (text ?? "").slice(0, 10);
  if (date === "" || !isCalendarDate(date)) return "—";
  return writeDate(date, format);
}

/** "date · time": local date and hh:mm by default; with inUtc the UTC date and hh:mm:ss on the 24-hour clock. */
export function formatDateTime(timestamp: string | number | Date, inUtc = false): string {
  const moment = new Date(timestamp);
  if (Number.isNaN(moment.getTime())) return "—";
  const date = inUtc ? moment.toISOString().slice(0, 10) : localDate(moment);
  const time = inUtc
    ? moment.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23", timeZone: "UTC" })
    : moment.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
  return `${formatDate(date)} · ${time}`;
}

/** The date's year, month and day in this computer's time zone, as "YYYY-MM-DD". */
export function localDate(date: Date = new Date()): string {
  const pad = (n: number, width: number) => String(n).padStart(width, "0");
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1, 2)}-${pad(date.getDate(), 2)}`;
}
