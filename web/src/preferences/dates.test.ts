// Tests of calendar-date checks and date and time formatting.
// Times are written in this computer's locale, so only their digits are matched.

import { describe, expect, it } from "vitest";
import { freshPreferences } from "./fresh.testing";

describe("isCalendarDate", () => {
  it.each([
    ["", true],
    ["2026-09-24", true],
    ["0001-01-01", true],
    ["0000-01-01", false],
    ["2026-02-30", false],
    ["2028-02-29", true],
    ["2027-02-29", false],
    ["2026-9-24", false],
    ["2026-09-24T10:00:00Z", false],
    ["２０２６-09-24", false],
  ])("%j is %s", async (text, valid) => {
    const { isCalendarDate } = await freshPreferences();
    expect(isCalendarDate(text)).toBe(valid);
  });
});

describe("formatDate", () => {
  it.each([
    ["a timestamp in MM/DD/YYYY", "MM/DD/YYYY", "2026-09-24T10:00:00Z", "09/24/2026"],
    ["a date in DD/MM/YYYY", "DD/MM/YYYY", "2026-09-24", "24/09/2026"],
    ["a date in YYYY-MM-DD", "YYYY-MM-DD", "2026-09-24", "2026-09-24"],
    ["the empty text", "DD/MM/YYYY", "", "—"],
    ["an impossible date", "DD/MM/YYYY", "2026-02-30", "—"],
    ["no date at all", "DD/MM/YYYY", "yesterday", "—"],
  ])("%s", async (_what, format, text, shown) => {
    const { formatDate } = await freshPreferences(JSON.stringify({ dateFormat: format }));
    expect(formatDate(text)).toBe(shown);
  });
});

describe("formatDateTime and localDate", () => {
  it("writes the UTC date and the time with seconds on the 24-hour clock", async () => {
    const { formatDateTime } = await freshPreferences();
    expect(formatDateTime("2026-09-24T22:05:09Z", true)).toMatch(/^24\/09\/2026 · 22\D05\D09$/);
  });

  it("writes this computer's date and the time in hours and minutes", async () => {
    const { formatDateTime } = await freshPreferences('{"dateFormat":"YYYY-MM-DD"}');
    const shown = formatDateTime(new Date(2026, 8, 24, 9, 7, 30));
    expect(shown).toMatch(/^2026-09-24 · \D*0?9\D07\D*$/);
  });

  it("gives the dash for a timestamp that does not parse", async () => {
    const { formatDateTime } = await freshPreferences();
    expect(formatDateTime("not a time")).toBe("—");
  });

  it("pads every part of the local date", async () => {
    const { localDate } = await freshPreferences();
    const early = new Date(2026, 0, 5);
    early.setFullYear(812);
    expect([localDate(new Date(2026, 0, 5)), localDate(early)]).toEqual(["2026-01-05", "0812-01-05"]);
  });
});
