// @vitest-environment node
// Every case names its zone, so the answers must not depend on the machine's own zone: run with
// QUORVEL_TEST_TZ=UTC to see the same results.
import { describe, expect, it, vi } from "vitest";
import { builtInTimeZones } from "./timeZoneNames";
import { composeZonedDiveTime, listTimeZones, resolveZoneOffset, zoneOffsetCandidates } from "./timeZones";

const skipped = "This local time does not exist in this timezone because the clocks changed. Choose another time or a fixed UTC offset.";
const repeated = "The clocks go back at this time. Choose the first or second occurrence.";
const unknown = "This timezone is unavailable on this device. Choose a fixed UTC offset.";

describe("zoneOffsetCandidates", () => {
  it.each([
    ["New York in winter", "2024-01-15", "12:00", "America/New_York", ["-05:00"]],
    ["New York in summer", "2024-07-15", "12:00", "America/New_York", ["-04:00"]],
    ["New York in the skipped hour", "2024-03-10", "02:30", "America/New_York", []],
    ["New York just before the skipped hour", "2024-03-10", "01:59", "America/New_York", ["-05:00"]],
    ["New York just after the skipped hour", "2024-03-10", "03:00", "America/New_York", ["-04:00"]],
    ["New York in the repeated hour", "2024-11-03", "01:30", "America/New_York", ["-04:00", "-05:00"]],
    ["New York after the repeated hour", "2024-11-03", "02:00", "America/New_York", ["-05:00"]],
    ["Berlin in the repeated hour", "2024-10-27", "02:30", "Europe/Berlin", ["+02:00", "+01:00"]],
    ["Berlin in the skipped hour", "2024-03-31", "02:30", "Europe/Berlin", []],
    ["Lord Howe, whose clocks move by half an hour", "2024-04-07", "01:45", "Australia/Lord_Howe", ["+11:00", "+10:30"]],
    ["Kathmandu", "2024-05-01", "09:30", "Asia/Kathmandu", ["+05:45"]],
    ["Kiritimati, 14 hours ahead", "2024-05-01", "09:30", "Pacific/Kiritimati", ["+14:00"]],
    // Samoa skipped 30 December 2011 altogether when it moved across the date line.
    ["the day Samoa skipped", "2011-12-30", "12:00", "Pacific/Apia", []],
    ["Abidjan, always on UTC", "2024-05-01", "09:30", "Africa/Abidjan", ["Z"]],
    ["the old spelling of Kolkata", "2024-05-01", "09:30", "Asia/Calcutta", ["+05:30"]],
    // Before standard time a zone kept local mean time, which is no whole number of minutes.
    ["Berlin in 1880", "1880-05-01", "12:00", "Europe/Berlin", []],
  ])("%s", (_case, date, time, zone, candidates) => {
    expect(zoneOffsetCandidates(date, time, zone)).toEqual(candidates);
  });

  it("checks the date and time as the composer does, and refuses a zone the platform does not know", () => {
    expect(() => zoneOffsetCandidates("2023-02-29", "10:00", "Europe/Berlin")).toThrow("Enter a real calendar date.");
    expect(() => zoneOffsetCandidates("2024-05-01", "25:00", "Europe/Berlin")).toThrow("Use HH:MM for the start time.");
    expect(() => zoneOffsetCandidates("2024-05-01", "10:00", "Mars/Base")).toThrow(unknown);
  });

  it("makes one formatter per zone, however many instants it reads", () => {
    const Platform = Intl.DateTimeFormat;
    const zones: unknown[] = [];
    Intl.DateTimeFormat = class extends Platform {
      constructor(...args: ConstructorParameters<typeof Platform>) {
        super(...args);
        zones.push(args[1]?.timeZone);
      }
    } as typeof Platform;
    try {
      zoneOffsetCandidates("2024-11-03", "01:30", "America/Chicago");
      zoneOffsetCandidates("2024-11-04", "01:30", "America/Chicago");
    } finally {
      Intl.DateTimeFormat = Platform;
    }
    expect(zones).toEqual(["America/Chicago"]);
  });
});

const zoned = (date: string, time: string, zone: string | null, occurrence: string | null = null, offset = "+01:00") =>
  ({ date, time, offset, zone, occurrence });

describe("resolveZoneOffset", () => {
  it.each([
    ["no zone: the fixed offset", zoned("2024-05-01", "09:30", null), { candidates: ["+01:00"], offset: "+01:00", error: null }],
    ["an empty zone: the fixed offset", zoned("2024-05-01", "09:30", ""), { candidates: ["+01:00"], offset: "+01:00", error: null }],
    ["one candidate", zoned("2024-07-15", "12:00", "America/New_York"), { candidates: ["-04:00"], offset: "-04:00", error: null }],
    ["the skipped hour", zoned("2024-03-10", "02:30", "America/New_York"), { candidates: [], offset: null, error: skipped }],
    ["the repeated hour, no occurrence", zoned("2024-11-03", "01:30", "America/New_York"),
      { candidates: ["-04:00", "-05:00"], offset: null, error: repeated }],
    ["the repeated hour, first occurrence", zoned("2024-11-03", "01:30", "America/New_York", "-04:00"),
      { candidates: ["-04:00", "-05:00"], offset: "-04:00", error: null }],
    ["the repeated hour, second occurrence", zoned("2024-11-03", "01:30", "America/New_York", "-05:00"),
      { candidates: ["-04:00", "-05:00"], offset: "-05:00", error: null }],
    ["the repeated hour, an occurrence that is neither", zoned("2024-10-27", "02:30", "Europe/Berlin", "-05:00"),
      { candidates: ["+02:00", "+01:00"], offset: null, error: repeated }],
    ["an unknown zone", zoned("2024-05-01", "09:30", "Mars/Base"), { candidates: [], offset: null, error: unknown }],
    ["a date being typed", zoned("2024-05-", "09:30", "Europe/Berlin"), { candidates: [], offset: null, error: "Use YYYY-MM-DD for the dive date." }],
  ])("%s", (_case, fields, resolution) => {
    expect(resolveZoneOffset(fields)).toEqual(resolution);
  });
});

describe("composeZonedDiveTime", () => {
  const stored = "2024-05-01T09:30:15+00:00";

  it.each([
    ["a zone's offset", zoned("2024-07-15", "12:00", "Europe/Berlin"), "2024-07-15T12:00:00+02:00"],
    ["the chosen occurrence", zoned("2024-10-27", "02:30", "Europe/Berlin", "+01:00"), "2024-10-27T02:30:00+01:00"],
    ["UTC over a stored +00:00, unchanged", zoned("2024-05-01", "09:30", "Africa/Abidjan"), stored],
    ["UTC over a stored +00:00, a new time", zoned("2024-05-01", "10:00", "Africa/Abidjan"), "2024-05-01T10:00:00+00:00"],
  ])("writes %s", (_case, fields, written) => {
    expect(composeZonedDiveTime(fields, stored)).toBe(written);
  });

  it("keeps a stored -00:00 and a stored Z as they are spelt", () => {
    expect(composeZonedDiveTime(zoned("2024-05-01", "11:00", "Atlantic/Reykjavik"), "2024-05-01T09:30:00-00:00")).toBe("2024-05-01T11:00:00-00:00");
    expect(composeZonedDiveTime(zoned("2024-05-01", "11:00", "Atlantic/Reykjavik"), "2024-05-01T09:30:00Z")).toBe("2024-05-01T11:00:00Z");
  });

  it("writes Z when the stored offset was not UTC", () => {
    expect(composeZonedDiveTime(zoned("2024-05-01", "11:00", "Africa/Abidjan"), "2024-05-01T09:30:00+02:00")).toBe("2024-05-01T11:00:00Z");
  });

  it.each([
    ["the skipped hour", zoned("2024-03-10", "02:30", "America/New_York"), skipped],
    ["the repeated hour", zoned("2024-11-03", "01:30", "America/New_York"), repeated],
    ["an unknown zone", zoned("2024-05-01", "09:30", "Mars/Base"), unknown],
  ])("throws the resolver's sentence for %s", (_case, fields, message) => {
    expect(() => composeZonedDiveTime(fields, stored)).toThrow(message);
  });
});

describe("listTimeZones", () => {
  it("offers the platform's zones that name a region", () => {
    vi.spyOn(Intl, "supportedValuesOf").mockReturnValue(["UTC", "Europe/Berlin", "EST", "America/Argentina/Salta"]);
    expect(listTimeZones()).toEqual(["Europe/Berlin", "America/Argentina/Salta"]);
  });

  it("falls back on the built-in list where the platform lists none", () => {
    const intl = Intl as { supportedValuesOf?: unknown };
    const platform = intl.supportedValuesOf;
    delete intl.supportedValuesOf;
    try {
      expect(listTimeZones()).toEqual(builtInTimeZones);
    } finally {
      intl.supportedValuesOf = platform;
    }
  });

  it("has built in the canonical names of this Node's zone data, all within a region", () => {
    expect(builtInTimeZones).toHaveLength(418);
    expect(builtInTimeZones).toEqual(Intl.supportedValuesOf("timeZone"));
    expect(builtInTimeZones).toContain("Asia/Calcutta");
    expect(builtInTimeZones).toContain("Europe/Kiev");
    expect(new Set(builtInTimeZones.map((name) => name.split("/")[0]))).toEqual(new Set([
      "Africa", "America", "Antarctica", "Arctic", "Asia", "Atlantic", "Australia", "Europe", "Indian", "Pacific",
    ]));
  });
});
