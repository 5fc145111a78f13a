// @vitest-environment node
import { describe, expect, it } from "vitest";
import { outcome, removed, withValue, withValues } from "./fixtures/edit";
import profile from "./fixtures/profile.json";
import sidecar from "./fixtures/sidecar.json";
import { validateRecord } from "./record";
import { recordingsOf } from "./recordings";
import type { DiveRecord } from "./types";

const record = {
  id: "0123456789abcdef0123-0",
  importKey: `${"0123456789abcdef".repeat(4)}:0`,
  sourceFileName: "log.uddf",
  importedAt: "2024-05-03T08:00:00.000Z",
  sidecar,
  profile,
  mediaCount: 0,
  storyStatus: "none",
};
const recording = (id: string, body: unknown) => ({ id, sourceKey: record.importKey, source: "file", importedAt: record.importedAt, profile: body });

describe("validateRecord", () => {
  it.each([
    ["a full record", record],
    ["a record without a profile", withValue(record, "profile", null)],
    ["no media count or story status", withValues(record, { mediaCount: removed, storyStatus: removed })],
    ["a recording without a profile", { ...record, recordings: [recording("r1", null)] }],
  ])("accepts %s", (_case, value) => {
    expect(outcome(() => validateRecord(value))).toBe("passes");
  });

  it.each([
    ["not an object", "dive", "Error: Invalid local dive identity."],
    ["an empty id", withValue(record, "id", ""), "Error: Invalid local dive identity."],
    ["a missing import key", withValue(record, "importKey", removed), "Error: Invalid local dive identity."],
    ["an id that is a number", withValue(record, "id", 5), "Error: Invalid local dive identity."],
    ["a sidecar past the stored limits", withValue(record, "sidecar.dive.durationSeconds", 31_536_001), "DiveValidationError: $.dive.durationSeconds: must be between 1 and 31536000"],
    ["a sidecar that is missing", withValue(record, "sidecar", removed), "DiveValidationError: $: must be an object"],
    ["a legacy profile of an unknown cylinder", withValue(record, "profile.columns.2", "pressureBar:c9"), "DiveValidationError: $.columns[2]: references an unknown cylinder"],
    ["a damaged second recording", { ...record, recordings: [recording("r1", profile), recording("r2", { ...profile, samples: [] })] }, "DiveValidationError: $.samples: must contain at least two samples"],
    ["recordings that are no list", { ...record, recordings: "r1" }, "DiveValidationError: $.recordings: must be an array"],
    ["a recording that is null", { ...record, recordings: [null] }, "DiveValidationError: $.recordings[0]: must be an object"],
    ["a recording without an id", { ...record, recordings: [{ profile }] }, "DiveValidationError: $.recordings[0].id: must be a string"],
  ])("refuses %s", (_case, value, message) => {
    expect(outcome(() => validateRecord(value))).toBe(message);
  });

  it("checks the record's profile beside its recordings, which merges read too", () => {
    const value = { ...withValue(record, "profile", { broken: true }), recordings: [recording("r1", profile)] };
    expect(outcome(() => validateRecord(value))).toBe("DiveValidationError: $.broken: is not allowed");
    const shared = { ...record, recordings: [recording("r1", profile)] };
    expect(outcome(() => validateRecord(shared))).toBe("passes");
  });
});

describe("recordingsOf", () => {
  const typed = record as unknown as DiveRecord;

  it.each([
    ["an empty list with a profile", { ...typed, recordings: [] }, ["legacy-primary"]],
    ["no list and no profile", { ...typed, profile: null }, []],
    ["two recordings of one id", { ...typed, recordings: [recording("r1", null), recording("r1", profile)] }, ["r1", "r1:2"]],
    ["a renamed id that is taken", { ...typed, recordings: [recording("r1", null), recording("r1", null), recording("r1:2", null)] }, ["r1", "r1:3", "r1:2"]],
  ] as [string, DiveRecord, string[]][])("lists %s", (_case, value, ids) => {
    expect(recordingsOf(value).map((entry) => entry.id)).toEqual(ids);
  });

  it("makes the legacy recording from the record", () => {
    expect(recordingsOf({ ...typed, recordings: [] })).toEqual([
      { id: "legacy-primary", sourceKey: record.importKey, source: "file", importedAt: record.importedAt, profile },
    ]);
  });
});
