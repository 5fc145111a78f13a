// @vitest-environment node
// Runs with TZ=America/New_York (the test configuration sets it): the blank dive takes the machine's offset.
import { describe, expect, it } from "vitest";
import { isUuid } from "./annotations";
import { applyDiveDetails, diveDetailsOf } from "./diveDetails";
import { outcome } from "./fixtures/edit";
import { checkLogbookDetails } from "./logbookDetails";
import { isManualDive, newManualDive } from "./manualDive";
import { validateRecord } from "./record";

const uuid = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";

describe("newManualDive", () => {
  it("starts at the local minute of the moment, with the local offset", () => {
    expect(newManualDive(new Date(2024, 4, 1, 9, 41, 27), uuid)).toEqual({
      id: uuid,
      importKey: `manual:${uuid}`,
      sourceFileName: "Manual entry",
      importedAt: "2024-05-01T13:41:27.000Z",
      sourceStartedAtLocal: "2024-05-01T09:41:00",
      sourceTimestampOffsetKnown: true,
      mediaCount: 0,
      storyStatus: "none",
      profile: null,
      recordings: [],
      sidecar: {
        schemaVersion: 1, title: "", site: null,
        dive: { startedAt: "2024-05-01T09:41:00-04:00", mode: "open-circuit", durationSeconds: 1, maxDepthM: 0 },
        cylinders: [], gear: [], profiles: [], provenance: { sourceFormat: "manual" },
      },
    });
  });

  it("takes the winter offset in winter and the local date across UTC midnight", () => {
    const record = newManualDive(new Date(Date.UTC(2024, 0, 16, 2, 5, 59)), uuid);
    expect(record.sidecar.dive.startedAt).toBe("2024-01-15T21:05:00-05:00");
    expect(record.importedAt).toBe("2024-01-16T02:05:59.000Z");
  });

  it("makes a new version-4 UUID for each dive by default", () => {
    const first = newManualDive();
    const second = newManualDive();
    expect(isUuid(first.id) && first.id[14] === "4").toBe(true);
    expect(first.importKey).toBe(`manual:${first.id}`);
    expect(second.id).not.toBe(first.id);
  });

  it("becomes a valid record once the form gives it a title and its figures", () => {
    const blank = newManualDive(new Date(2024, 4, 1, 9, 41, 27), uuid);
    const details = diveDetailsOf(blank);
    const saved = applyDiveDetails(blank, {
      ...details, title: "Shore dive", profileSummary: { ...details.profileSummary!, durationSeconds: 2400, maxDepthM: 18 },
    });
    expect(() => validateRecord(saved)).not.toThrow();
    expect(isManualDive(saved)).toBe(true);
  });
});

describe("isManualDive", () => {
  const blank = newManualDive(new Date(2024, 4, 1), uuid);
  const recording = { id: "r1", sourceKey: "k", source: "file" as const, importedAt: "2024-05-01T00:00:00.000Z", profile: null };

  it.each([
    ["a blank dive", blank, true],
    ["a manual dive without a recordings list or profile key", { ...blank, recordings: undefined, profile: undefined }, true],
    ["a manual dive with a recording", { ...blank, recordings: [recording] }, false],
    ["a manual dive with a profile", { ...blank, profile: { schemaVersion: 1 as const, columns: [], samples: [] } }, false],
    ["an imported dive", { ...blank, sidecar: { ...blank.sidecar, provenance: { sourceFormat: "uddf-3.2" as const } } }, false],
    ["a dive without provenance", { ...blank, sidecar: { ...blank.sidecar, provenance: null } }, false],
  ])("%s: %s", (_case, record, manual) => {
    expect(isManualDive(record)).toBe(manual);
  });
});

describe("checkLogbookDetails", () => {
  it.each([
    ["a trimmed name", { name: "  Red Sea  ", expectedRevision: uuid }, { name: "Red Sea", expectedRevision: uuid }],
    ["no revision yet", { name: "Red Sea", expectedRevision: null }, { name: "Red Sea", expectedRevision: null }],
    ["an upper-case revision", { name: "a", expectedRevision: uuid.toUpperCase() }, { name: "a", expectedRevision: uuid.toUpperCase() }],
    ["200 emoji", { name: "\u{1f42c}".repeat(200), expectedRevision: null }, { name: "\u{1f42c}".repeat(200), expectedRevision: null }],
  ])("accepts %s", (_case, value, details) => {
    expect(checkLogbookDetails(value)).toEqual(details);
  });

  it.each([
    ["a text", "Red Sea", "Invalid logbook details."],
    ["null", null, "Invalid logbook details."],
    ["an array", [], "Invalid logbook details."],
    ["another key", { name: "Red Sea", expectedRevision: null, origin: "local" }, "Only the logbook name can be changed."],
    ["no name", { expectedRevision: null }, "Use a logbook name between 1 and 200 characters."],
    ["a name that is a number", { name: 5, expectedRevision: null }, "Use a logbook name between 1 and 200 characters."],
    ["a blank name", { name: " \t", expectedRevision: null }, "Use a logbook name between 1 and 200 characters."],
    ["201 emoji", { name: "\u{1f42c}".repeat(201), expectedRevision: null }, "Use a logbook name between 1 and 200 characters."],
    ["no revision key", { name: "Red Sea" }, "A logbook revision is required."],
    ["a revision that is no UUID", { name: "Red Sea", expectedRevision: "r1" }, "A logbook revision is required."],
  ])("refuses %s", (_case, value, message) => {
    expect(outcome(() => checkLogbookDetails(value))).toBe(`Error: ${message}`);
  });
});
