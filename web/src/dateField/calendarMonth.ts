// The month the calendar dialog shows: its grid of days and the moves between months.
// Months move in the UTC calendar; weeks start on Monday; the calendar stays within years 0100 to 9999.

import { daysInMonth, firstYear, isoDate, lastYear } from "./dateText";

export interface Month {
  year: number;
  month: number; // 1–12
}

export const monthNames = [
  "January", "February", "March", "April", "May", "June",
  "July", "August", "September", "October", "November", "December",
] as const;
export const weekdayNames = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"] as const;

/** The month of the first of value, earliest and today that is a date. */
export function initialMonth(value: string, earliest: string | undefined, today: string): Month {
  const source = value || earliest || today;
  const [year, month] = source.split("-").map(Number);
  return { year: year ?? firstYear, month: month ?? 1 };
}

export function canGoBack({ year, month }: Month): boolean {
  return year > firstYear || month > 1;
}

export function canGoForward({ year, month }: Month): boolean {
  return year < lastYear || month < 12;
}

export function previousMonth({ year, month }: Month): Month {
  return month === 1 ? { year: year - 1, month: 12 } : { year, month: month - 1 };
}

export function nextMonth({ year, month }: Month): Month {
  return month === 12 ? { year: year + 1, month: 1 } : { year, month: month + 1 };
}

/** The year the Year box names, or null unless it is a whole number from 100 to 9999. */
export function readYear(text: string): number | null {
  if (!/^\d+$/.test(text.trim())) return null;
  const year = Number(text);
  return year >= firstYear && year <= lastYear ? year : null;
}

/** Blank cells before the first (Monday first), then the month's dates as "YYYY-MM-DD". */
export function monthGrid({ year, month }: Month): { blanks: number; days: string[] } {
  const first = new Date(0);
  first.setUTCFullYear(year, month - 1, 1);
  const blanks = (first.getUTCDay() + 6) % 7;
  const days = Array.from({ length: daysInMonth(year, month) }, (_, i) => isoDate(year, month, i + 1));
  return { blanks, days };
}
