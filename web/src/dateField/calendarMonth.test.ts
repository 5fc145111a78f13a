// Tests of the calendar's month grid, its moves between months and the Year box.
// Weeks start on Monday; the calendar stops at January 0100 and December 9999.

import { describe, expect, it } from "vitest";
import { canGoBack, canGoForward, initialMonth, monthGrid, nextMonth, previousMonth, readYear } from "./calendarMonth";

describe("the month grid", () => {
  it.each([
    ["June 2026 starts on a Monday", 2026, 6, 0, 30],
    ["September 2026 starts on a Tuesday", 2026, 9, 1, 30],
    ["March 2026 starts on a Sunday", 2026, 3, 6, 31],
    ["February 2028 has a leap day", 2028, 2, 1, 29],
    ["January of year 100", 100, 1, 4, 31],
  ])("%s", (_what, year, month, blanks, length) => {
    const grid = monthGrid({ year, month });
    expect(grid.blanks).toBe(blanks);
    expect(grid.days).toHaveLength(length);
    expect(grid.days[0]).toBe(`${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-01`);
  });
});

describe("moving between months", () => {
  it("wraps at the year's ends and stops at the calendar's ends", () => {
    expect(previousMonth({ year: 2026, month: 1 })).toEqual({ year: 2025, month: 12 });
    expect(nextMonth({ year: 2026, month: 12 })).toEqual({ year: 2027, month: 1 });
    expect([canGoBack({ year: 100, month: 1 }), canGoBack({ year: 100, month: 2 })]).toEqual([false, true]);
    expect([canGoForward({ year: 9999, month: 12 }), canGoForward({ year: 9999, month: 11 })]).toEqual([false, true]);
  });

  it.each([
    ["2026", 2026],
    ["100", 100],
    ["99", null],
    ["10000", null],
    ["2026.5", null],
    ["1e3", null],
    ["", null],
    ["-2026", null],
  ])("the Year box takes %j as %j", (text, year) => {
    expect(readYear(text)).toBe(year);
  });

  it("opens on the value's month, else the earliest date's, else today's", () => {
    expect(initialMonth("2024-02-10", "2026-05-01", "2030-07-04")).toEqual({ year: 2024, month: 2 });
    expect(initialMonth("", "2026-05-01", "2030-07-04")).toEqual({ year: 2026, month: 5 });
    expect(initialMonth("", undefined, "2030-07-04")).toEqual({ year: 2030, month: 7 });
  });
});
