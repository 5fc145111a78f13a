// @vitest-environment node
import { describe, expect, it } from "vitest";
import { composeDiveTime, fixedOffsets, offsetLabel, offsetText, parseDiveTime } from "./diveTime";
import { outcome } from "./fixtures/edit";

const stored = "2024-05-01T09:30:15.250+02:00";
const fields = (date: string, time: string, offset: string) => ({ date, time, offset });

describe("parseDiveTime", () => {
  it.each([
    [stored, { date: "2024-05-01", time: "09:30", offset: "+02:00" }],
    ["2024-05-01T09:30Z", { date: "2024-05-01", time: "09:30", offset: "Z" }],
    ["2024-05-01T09:30:00-00:00", { date: "2024-05-01", time: "09:30", offset: "-00:00" }],
  ])("reads %s", (text, parsed) => {
    expect(parseDiveTime(text)).toEqual(parsed);
  });

  it.each([
    "2024-05-01T09:30:15", "2024-05-01 09:30:00Z", "2024-05-01T09:30:15.2500Z", "2024-05-01T09:30.250Z",
    "2024-05-01T09:30:00z", "2024-05-01T09:30:00+0200", "2024-5-01T09:30:00Z", " 2024-05-01T09:30:00Z",
  ])("refuses %j", (text) => {
    expect(outcome(() => parseDiveTime(text))).toBe("Error: The stored dive time is not a supported offset-aware timestamp.");
  });
});

describe("composeDiveTime", () => {
  it.each([
    ["a leap day", fields("2024-02-29", "10:00", "Z"), "2024-02-29T10:00:00Z"],
    ["trimmed fields", fields(" 2024-05-01 ", "\t09:05 ", " +02:00 "), "2024-05-01T09:05:00+02:00"],
    ["a lower-case z", fields("2024-05-01", "09:05", "z"), "2024-05-01T09:05:00Z"],
    ["the largest offset", fields("2024-05-01", "23:59", "+14:00"), "2024-05-01T23:59:00+14:00"],
    ["the smallest offset", fields("2024-05-01", "00:00", "-14:00"), "2024-05-01T00:00:00-14:00"],
    ["a negative zero offset", fields("2024-05-01", "00:00", "-00:00"), "2024-05-01T00:00:00-00:00"],
    ["a half-hour offset", fields("2024-05-01", "12:00", "+05:30"), "2024-05-01T12:00:00+05:30"],
  ])("writes %s", (_case, edited, written) => {
    expect(composeDiveTime(edited)).toBe(written);
  });

  it.each([
    ["a date without its hyphens", fields("20240501", "09:30", "Z"), "Use YYYY-MM-DD for the dive date."],
    ["a single-digit month", fields("2024-5-01", "09:30", "Z"), "Use YYYY-MM-DD for the dive date."],
    ["29 February of a common year", fields("2023-02-29", "09:30", "Z"), "Enter a real calendar date."],
    ["31 April", fields("2024-04-31", "09:30", "Z"), "Enter a real calendar date."],
    ["month 13", fields("2024-13-01", "09:30", "Z"), "Enter a real calendar date."],
    ["day 0", fields("2024-05-00", "09:30", "Z"), "Enter a real calendar date."],
    ["hour 24", fields("2024-05-01", "24:00", "Z"), "Use HH:MM for the start time."],
    ["minute 60", fields("2024-05-01", "09:60", "Z"), "Use HH:MM for the start time."],
    ["seconds in the time", fields("2024-05-01", "09:30:00", "Z"), "Use HH:MM for the start time."],
    ["a single-digit hour", fields("2024-05-01", "9:30", "Z"), "Use HH:MM for the start time."],
    ["+14:30", fields("2024-05-01", "09:30", "+14:30"), "Use Z or an offset such as +02:00 for the timezone."],
    ["+15:00", fields("2024-05-01", "09:30", "+15:00"), "Use Z or an offset such as +02:00 for the timezone."],
    ["minute 60 of an offset", fields("2024-05-01", "09:30", "+01:60"), "Use Z or an offset such as +02:00 for the timezone."],
    ["an offset without its colon", fields("2024-05-01", "09:30", "+0200"), "Use Z or an offset such as +02:00 for the timezone."],
    ["a typographic minus", fields("2024-05-01", "09:30", "\u221205:00"), "Use Z or an offset such as +02:00 for the timezone."],
    ["an empty offset", fields("2024-05-01", "09:30", ""), "Use Z or an offset such as +02:00 for the timezone."],
    // The date is checked first, then the time, then the offset.
    ["everything wrong", fields("x", "y", "z1"), "Use YYYY-MM-DD for the dive date."],
  ])("refuses %s", (_case, edited, message) => {
    expect(outcome(() => composeDiveTime(edited))).toBe(`Error: ${message}`);
  });

  it.each([
    ["the stored fields", fields("2024-05-01", "09:30", "+02:00"), stored],
    ["the stored fields with blanks around them", fields(" 2024-05-01", "09:30 ", "+02:00 "), stored],
    ["a new minute", fields("2024-05-01", "09:31", "+02:00"), "2024-05-01T09:31:00+02:00"],
    ["a new offset naming the same instant", fields("2024-05-01", "08:30", "+01:00"), "2024-05-01T08:30:00+01:00"],
  ])("keeps the stored text only for %s", (_case, edited, written) => {
    expect(composeDiveTime(edited, stored)).toBe(written);
  });

  it("reads a stored Z and a typed z as the same offset, and +00:00 as another spelling", () => {
    expect(composeDiveTime(fields("2024-05-01", "09:30", "z"), "2024-05-01T09:30:59Z")).toBe("2024-05-01T09:30:59Z");
    expect(composeDiveTime(fields("2024-05-01", "09:30", "Z"), "2024-05-01T09:30:59+00:00")).toBe("2024-05-01T09:30:00Z");
  });

  it("composes afresh over a stored text it cannot read", () => {
    expect(composeDiveTime(fields("2024-05-01", "09:30", "Z"), "yesterday")).toBe("2024-05-01T09:30:00Z");
  });
});

describe("offsets", () => {
  it("offers 105 fixed offsets from -12:00 to +14:00 in 15-minute steps, Z in the middle", () => {
    expect(fixedOffsets).toHaveLength(105);
    expect(fixedOffsets[0]).toBe("-12:00");
    expect(fixedOffsets[1]).toBe("-11:45");
    expect(fixedOffsets[47]).toBe("-00:15");
    expect(fixedOffsets[48]).toBe("Z");
    expect(fixedOffsets[49]).toBe("+00:15");
    expect(fixedOffsets[104]).toBe("+14:00");
    expect(fixedOffsets.every((offset) => /^(Z|[+-]\d{2}:(00|15|30|45))$/.test(offset))).toBe(true);
    for (const offset of fixedOffsets) expect(composeDiveTime(fields("2024-05-01", "09:30", offset))).toMatch(/^2024-05-01T09:30:00/);
  });

  it.each([[0, "Z"], [-90, "-01:30"], [345, "+05:45"], [840, "+14:00"], [-720, "-12:00"]])("writes %i minutes as %s", (minutes, text) => {
    expect(offsetText(minutes)).toBe(text);
  });

  it.each([["Z", "UTC"], ["+02:00", "UTC+02:00"], ["-03:30", "UTC-03:30"], ["+00:00", "UTC+00:00"]])("labels %s as %s", (offset, label) => {
    expect(offsetLabel(offset)).toBe(label);
  });
});
