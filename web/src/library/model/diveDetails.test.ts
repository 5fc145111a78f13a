// @vitest-environment node
import { describe, expect, it } from "vitest";
import { applyDiveDetails, type DiveDetails, diveDetailsOf } from "./diveDetails";
import { outcome, removed, withValue, withValues } from "./fixtures/edit";
import profile from "./fixtures/profile.json";
import sidecar from "./fixtures/sidecar.json";
import { newManualDive } from "./manualDive";
import { validateRecord } from "./record";
import { recomputeIdentity } from "./reimport";
import type { DiveRecord } from "./types";

// The fixture profile lasts 60 s, reaches 10 m and averages 5 m; the sidecar keeps that mean.
const profiled = {
  id: "0123456789abcdef0123-0",
  importKey: `${"0123456789abcdef".repeat(4)}:0`,
  sourceFileName: "log.uddf",
  importedAt: "2024-05-03T08:00:00.000Z",
  sourceStartedAtLocal: "2024-05-01T09:30:00",
  sourceTimestampOffsetKnown: true,
  sidecar: withValue(sidecar, "dive.meanDepthM", 5),
  profile,
  mediaCount: 0,
  storyStatus: "none",
  note: "Turtle at the arch.",
} as unknown as DiveRecord;

const uuid = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
const manual = withValues(newManualDive(new Date(Date.UTC(2024, 4, 1, 7, 41)), uuid), {
  "sidecar.title": "Shore dive",
  "sidecar.dive.durationSeconds": 2400,
  "sidecar.dive.maxDepthM": 18,
});

const edit = (record: DiveRecord, changes: Partial<DiveDetails>): DiveRecord =>
  applyDiveDetails(record, { ...diveDetailsOf(record), ...changes });
const entered = (record: DiveRecord, durationSeconds: number, maxDepthM: number) =>
  edit(record, { profileSummary: { ...diveDetailsOf(record).profileSummary!, durationSeconds, maxDepthM } });

describe("diveDetailsOf", () => {
  it("reads the form's values, with the entered summary only for a dive without a profile", () => {
    expect(diveDetailsOf(profiled)).toEqual({
      title: "Blue Hole", siteName: "Blue Hole", siteRegion: "Gozo", siteSnapshot: null,
      startedAt: "2024-05-01T09:30:00+02:00", number: 12, mode: "open-circuit", visibilityM: 15,
      note: "Turtle at the arch.", confirmTimezone: false,
    });
    expect(diveDetailsOf(manual)).toMatchObject({
      siteName: "", siteRegion: "", number: null, visibilityM: null, note: null,
      profileSummary: { durationSeconds: 2400, maxDepthM: 18, meanDepthM: null, waterTemperatureC: null },
    });
  });
});

describe("applyDiveDetails", () => {
  it.each([
    ["a dive with a profile and corrections", profiled],
    ["a hand-entered dive", manual],
    ["a dive without site, number, visibility or note",
      withValues(profiled, { "sidecar.site": removed, "sidecar.dive.number": removed, "sidecar.dive.visibilityM": removed, note: removed })],
    ["a synced dive", { ...profiled, sync: { siteId: "s1", revision: "r1" } }],
    ["a dive whose offset is unknown", { ...profiled, sourceTimestampOffsetKnown: false }],
  ])("gives back the very record when nothing changed: %s", (_case, record) => {
    expect(applyDiveDetails(record, diveDetailsOf(record))).toBe(record);
  });

  it.each([
    ["an empty title", { title: "" }, "Add a title before saving the log."],
    ["a blank title", { title: " \u00a0\n" }, "Add a title before saving the log."],
    ["a title of 201 units", { title: "a".repeat(201) }, "Keep the title to 200 characters or fewer."],
    ["a title of 101 emoji (202 units)", { title: "\u{1f42c}".repeat(101) }, "Keep the title to 200 characters or fewer."],
    ["a region without a site", { siteName: " ", siteRegion: "Gozo" }, "Add a dive site name before adding a region."],
    ["a number the record cannot hold", { number: 0 }, "$.dive.number: must be between 1 and 1000000"],
  ])("refuses %s", (_case, changes, message) => {
    expect(outcome(() => edit(profiled, changes))).toContain(message);
  });

  it("stores a trimmed title of up to 200 units and marks it manual", () => {
    const result = edit(profiled, { title: ` ${"\u{1f42c}".repeat(100)} ` });
    expect(result.sidecar.title).toBe("\u{1f42c}".repeat(100));
    expect(result.manualFields).toEqual(["title"]);
  });

  describe("the site", () => {
    it("keeps the current site, position included, when name and region are as they were", () => {
      const result = edit(profiled, { title: "Renamed", siteName: " Blue Hole ", siteRegion: "Gozo " });
      expect(result.sidecar.site).toBe(profiled.sidecar.site);
      expect(result.manualFields).toEqual(["title"]);
    });

    it.each([
      ["a new name", { siteName: "Inland Sea", siteRegion: "" }, { name: "Inland Sea", region: null, sharePosition: false }],
      ["no name and no region", { siteName: "", siteRegion: "" }, null],
      ["a chosen site", { siteName: "Inland Sea", siteRegion: "Gozo", siteSnapshot: {
        name: "old", position: { lat: 36.06, lng: 14.18 }, positionSource: "manual" as const, sharePosition: false,
      } }, { name: "Inland Sea", position: { lat: 36.06, lng: 14.18 }, positionSource: "manual", region: "Gozo", sharePosition: false }],
    ])("takes %s and marks the site manual", (_case, changes, site) => {
      const result = edit(profiled, changes);
      expect(result.sidecar.site).toEqual(site);
      expect(result.manualFields).toEqual(["site"]);
    });

    it("gives a dive without a site the one typed", () => {
      const result = edit(manual, { siteName: "Ras Mohammed", siteRegion: "Sinai" });
      expect(result.sidecar.site).toEqual({ name: "Ras Mohammed", region: "Sinai", sharePosition: false });
    });
  });

  describe("optional values set to nothing", () => {
    const bare = withValues(profiled, { "sidecar.dive.visibilityM": removed, "sidecar.dive.number": removed });

    it("leaves an absent value absent", () => {
      const result = edit(bare, { title: "Renamed", visibilityM: null, number: null });
      expect("visibilityM" in result.sidecar.dive).toBe(false);
      expect("number" in result.sidecar.dive).toBe(false);
      expect(result.manualFields).toEqual(["title"]);
    });

    it("stores null over a present value and marks it manual", () => {
      const result = edit(profiled, { visibilityM: null, number: null });
      expect(result.sidecar.dive.visibilityM).toBeNull();
      expect(result.sidecar.dive.number).toBeNull();
      expect(result.manualFields).toEqual(["number", "visibilityM"]);
      expect(() => validateRecord(result)).not.toThrow();
    });
  });

  describe("the start", () => {
    it("takes a new start as the local start, from the identity of the record as it was", () => {
      const result = edit(profiled, { startedAt: "2024-05-01T10:15:00+03:00" });
      expect(result.sidecar.dive.startedAt).toBe("2024-05-01T10:15:00+03:00");
      expect(result.sourceStartedAtLocal).toBe("2024-05-01T10:15:00");
      expect(result.sourceTimestampOffsetKnown).toBe(true);
      expect(result.manualFields).toEqual(["startedAt"]);
      expect(result.sourceIdentity).toEqual(recomputeIdentity(profiled));
      expect(result.sourceIdentity?.startedAt).toBe("2024-05-01T09:30:00+02:00");
    });

    it("marks a confirmed zone of a dive imported without an offset, the time itself unchanged", () => {
      const unknown = { ...profiled, sourceTimestampOffsetKnown: false, sourceStartedAtLocal: "2024-05-01T07:30:00.000" };
      const result = edit(unknown, { confirmTimezone: true });
      expect(result).not.toBe(unknown);
      expect(result.manualFields).toEqual(["startedAt"]);
      expect(result.sourceStartedAtLocal).toBe("2024-05-01T09:30:00");
      expect(result.sourceTimestampOffsetKnown).toBe(true);
      expect(result.sidecar).toEqual(unknown.sidecar);
    });

    it("ignores a confirmation for a dive whose offset was known", () => {
      expect(edit(profiled, { confirmTimezone: true })).toBe(profiled);
    });
  });

  describe("the entered summary", () => {
    it.each([
      ["a runtime of 0 s", 0, 18], ["a runtime of 172,801 s", 172_801, 18], ["a runtime of 90.5 s", 90.5, 18],
      ["a runtime that is no number", Number.NaN, 18], ["a depth of 350.1 m", 2400, 350.1], ["a depth below 0 m", 2400, -1],
    ])("refuses %s", (_case, durationSeconds, maxDepthM) => {
      expect(outcome(() => entered(manual, durationSeconds, maxDepthM))).toBe("Error: Enter a valid maximum depth and runtime before saving.");
    });

    it.each([["the longest runtime", 172_800, 18], ["the shortest runtime", 1, 18], ["350 m", 2400, 350], ["0 m", 2400, 0]])(
      "accepts %s", (_case, durationSeconds, maxDepthM) => {
        const result = entered(manual, durationSeconds, maxDepthM);
        expect(result.sidecar.dive).toMatchObject({ durationSeconds, maxDepthM });
        expect(() => validateRecord(result)).not.toThrow();
      });

    it("stores a changed figure as a correction beside what was recorded, and marks it manual", () => {
      const result = entered(manual, 3000, 18);
      expect(result.sidecar.dive.durationSeconds).toBe(3000);
      expect(result.sidecar.summaryCorrections).toEqual({ durationSeconds: 3000 });
      expect(result.sidecar.recordedSummary).toEqual({ durationSeconds: 2400, maxDepthM: 18 });
      expect(result.manualFields).toEqual(["durationSeconds"]);
    });

    it("adds no recorded summary to a dive whose edit stores no correction", () => {
      const result = edit(manual, { title: "Night shore dive" });
      expect(result.sidecar).not.toHaveProperty("recordedSummary");
      expect(result.sidecar).not.toHaveProperty("summaryCorrections");
    });

    it("removes the correction of a depth equal to the profile's maximum; mean and temperature stay the profile's", () => {
      const result = edit(profiled, {
        profileSummary: { durationSeconds: 3000, maxDepthM: 10, meanDepthM: 7, waterTemperatureC: { min: 1, max: 2 } },
      });
      expect(result.sidecar.summaryCorrections).toEqual({ durationSeconds: 3000 });
      expect(result.sidecar.dive).toMatchObject({ durationSeconds: 3000, maxDepthM: 10, meanDepthM: 5, waterTemperatureC: { min: 18, max: 21 } });
      expect(result.sidecar.recordedSummary).toEqual(profiled.sidecar.recordedSummary);
      expect(result.manualFields).toEqual(["maxDepthM"]);
    });

    it("takes the mean and temperature of a dive without a profile, null over absent leaving them absent", () => {
      const result = edit(manual, { profileSummary: { durationSeconds: 2400, maxDepthM: 18, meanDepthM: 9.5, waterTemperatureC: null } });
      expect(result.sidecar.dive.meanDepthM).toBe(9.5);
      expect("waterTemperatureC" in result.sidecar.dive).toBe(false);
      expect(result.manualFields).toEqual(["meanDepthM"]);
    });
  });

  describe("the note and the record around the edit", () => {
    it.each([
      ["a new note, trimmed", "  Two turtles. ", "Two turtles."],
      ["a cleared note", "  ", undefined],
      ["no note", null, undefined],
    ])("stores %s and marks it manual", (_case, note, stored) => {
      const result = edit(profiled, { note });
      expect(result.note).toBe(stored);
      expect(result.manualFields).toEqual(["note"]);
    });

    it("adds each manual field once, after the ones the record already had, in the form's order", () => {
      const result = edit({ ...profiled, manualFields: ["tags", "note"] }, {
        note: "Other.", mode: "ccr", title: "Other", number: 13, startedAt: "2024-05-01T09:31:00+02:00",
      });
      expect(result.manualFields).toEqual(["tags", "note", "title", "startedAt", "number", "mode"]);
    });

    it("marks a synced dive dirty and keeps its cloud fields; an unsynced dive gains no sync state", () => {
      const synced = { ...profiled, sync: { siteId: "s1", revision: "r1", dirty: false } };
      expect(edit(synced, { title: "Other" }).sync).toEqual({ siteId: "s1", revision: "r1", dirty: true });
      expect(edit(profiled, { title: "Other" })).not.toHaveProperty("sync");
    });

    it("rewrites a record whose stored value was re-edited by hand before", () => {
      const owned = { ...profiled, manualFields: ["title"] };
      const result = edit(owned, { title: "Again" });
      expect(result.sidecar.title).toBe("Again");
      expect(result.manualFields).toEqual(["title"]);
    });
  });
});
