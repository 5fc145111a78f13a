// Tests of reading typed dates in each format and of the field's verdict and messages.
// Years run from 0100; the messages must match character for character.

import { describe, expect, it } from "vitest";
import type { DateFormat } from "../preferences/preferences";
import { daysInMonth, displayText, judgeText, readDateText } from "./dateText";

describe("reading typed text", () => {
  it.each<[DateFormat, string, string | null]>([
    ["MM/DD/YYYY", "02/29/2028", "2028-02-29"],
    ["MM/DD/YYYY", "02/29/2027", null],
    ["DD/MM/YYYY", "31/04/2026", null],
    ["DD/MM/YYYY", "30/04/2026", "2026-04-30"],
    ["DD/MM/YYYY", "1/2/2026", null],
    ["DD/MM/YYYY", " 01/02/2026", null],
    ["DD/MM/YYYY", "01-02-2026", null],
    ["DD/MM/YYYY", "01/01/0100", "0100-01-01"],
    ["DD/MM/YYYY", "31/12/0099", null],
    ["YYYY-MM-DD", "0100-01-01", "0100-01-01"],
    ["YYYY-MM-DD", "0099-12-31", null],
    ["YYYY-MM-DD", "9999-12-31", "9999-12-31"],
    ["YYYY-MM-DD", "10000-01-01", null],
    ["YYYY-MM-DD", "2026-13-01", null],
    ["YYYY-MM-DD", "2026-00-10", null],
    ["YYYY-MM-DD", "2026-01-00", null],
    ["YYYY-MM-DD", "24/09/2026", null],
  ])("%s %j reads as %j", (format, text, date) => {
    expect(readDateText(text, format)).toBe(date);
  });

  it.each([
    [2028, 2, 29],
    [2027, 2, 28],
    [2000, 2, 29],
    [1900, 2, 28],
    [100, 2, 28],
    [2026, 4, 30],
    [9999, 12, 31],
  ])("%i-%i has %i days", (year, month, days) => {
    expect(daysInMonth(year, month)).toBe(days);
  });

  it("writes a value in each format, and nothing for the empty value", () => {
    expect(["DD/MM/YYYY", "MM/DD/YYYY", "YYYY-MM-DD"].map((f) => displayText("0100-03-07", f as DateFormat))).toEqual([
      "07/03/0100",
      "03/07/0100",
      "0100-03-07",
    ]);
    expect(displayText("", "DD/MM/YYYY")).toBe("");
  });
});

describe("the field's verdict", () => {
  const invalid = "Enter a valid date as DD/MM/YYYY, or use the calendar.";
  const format: DateFormat = "DD/MM/YYYY";

  it.each([
    ["empty and optional", "", { required: false }, { value: "", validity: "", error: "" }],
    ["empty and required", "", { required: true }, { value: undefined, validity: invalid, error: invalid }],
    ["not a date", "31/04/2026", { required: false }, { value: undefined, validity: invalid, error: invalid }],
    [
      "before the earliest date",
      "30/04/2026",
      { required: true, earliest: "2026-05-01" },
      { value: undefined, validity: invalid, error: "Choose 01/05/2026 or later." },
    ],
    ["on the earliest date", "01/05/2026", { required: true, earliest: "2026-05-01" }, { value: "2026-05-01", validity: "", error: "" }],
  ])("%s", (_what, text, rules, verdict) => {
    expect(judgeText(text, { format, ...rules })).toEqual(verdict);
  });

  it("names the format in use", () => {
    expect(judgeText("x", { format: "MM/DD/YYYY", required: false }).error).toBe(
      "Enter a valid date as MM/DD/YYYY, or use the calendar.",
    );
    expect(judgeText("2026-04-30", { format: "YYYY-MM-DD", required: false, earliest: "2026-05-01" }).error).toBe(
      "Choose 2026-05-01 or later.",
    );
  });
});
