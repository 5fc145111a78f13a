import { describe, expect, it } from "vitest";
import { type DiveRecord, validateRecord } from "../library/model";
import {
  importDownload, invalidCheckpointWarning, isCheckpoint, missingCheckpointWarning, unfinishedDownloadMessage,
  unreadableDownloadMessage,
} from "./computerImport";
import { mixedPressuresMessage } from "./computerRecording";
import {
  download, fingerprintOf, meanDepth, minTemperature, mix, mode, offset, point, rawDive, start, tank,
  teric,
} from "./fixtures/downloads";
import type { ImportAnswer, ImportResult } from "./importAnswer";

const now = new Date("2025-01-02T03:04:05.678Z");
const run = (raw: unknown, existing: unknown[] = []) => importDownload({ raw, device: teric, existing }, now);

function result(answer: ImportAnswer): ImportResult {
  if ("error" in answer) throw new Error(`unexpected error: ${answer.error}`);
  return answer.result;
}
const only = (dive: unknown): DiveRecord => {
  const answer = result(run(download([dive])));
  expect(answer.warnings).toEqual([]);
  return answer.records[0]!;
};

describe("a download", () => {
  it.each([
    ["not an object", [], unreadableDownloadMessage],
    ["without dives", { completed: true }, unfinishedDownloadMessage],
    ["unfinished", download([], { completed: false }), unfinishedDownloadMessage],
    ["of too many recordings", download(new Array(10_001).fill(null)), unfinishedDownloadMessage],
  ])("%s is refused", (_, raw, error) => {
    expect(run(raw)).toEqual({ error });
  });

  it("with no recordings carries its checkpoint", () => {
    expect(run(download([], { newestFingerprint: null }))).toEqual({ result: {
      records: [], inventory: { gear: [], critters: [], sightings: [] }, skipped: 0, warnings: [],
      computerReviewToken: "6a1f3c52-1111-4111-8111-000000000001", computerToken: "6a1f3c52-1111-4111-8111-000000000001",
    } });
  });

  it("leaves out an unreadable recording, says so, and holds the checkpoint back", () => {
    const bad = { ...rawDive(3), points: [{ time: 0 }] };
    const answer = result(run(download([rawDive(1), rawDive(2), bad], { skippedEntries: 2, warnings: ["", "A recording could not be decoded."] })));
    expect(answer.records).toHaveLength(2);
    expect(answer.skipped).toBe(3);
    expect(answer.warnings).toEqual([
      "A recording could not be decoded.", "Downloaded dive 3 could not be imported. Its device checkpoint was not advanced.",
    ]);
    expect(answer.computerReviewToken).toBe("6a1f3c52-1111-4111-8111-000000000001");
    expect(answer.computerToken).toBeUndefined();
  });

  it("names a readable dive that fails the record rules by its local day", () => {
    const tooDeep = rawDive(1, [mode(9)]);
    const answer = result(run(download([tooDeep])));
    expect(answer.warnings).toEqual(["The dive from 01/06/2024 could not be imported. Its device checkpoint was not advanced."]);
  });

  it.each([
    ["libdc-v1:AAECAw==", true], ["libdc-v1:AAE=", true], ["libdc-v1:AAF=", false], ["libdc-v1:", false],
    ["libdc-v1:AAECAw", false], ["libdc-v2:AAECAw==", false], [`libdc-v1:${btoa("x".repeat(512))}`, true],
    [`libdc-v1:${btoa("x".repeat(513))}`, false], ["libdc-v1:AA-_", false], [42, false],
  ])("checkpoint %j is valid: %s", (checkpoint, valid) => {
    expect(isCheckpoint(checkpoint)).toBe(valid);
  });

  it.each([
    [{ newestFingerprint: "libdc-v1:#" }, [invalidCheckpointWarning], false],
    [{ newestFingerprint: undefined }, [missingCheckpointWarning], false],
    [{ checkpointEligible: false }, [], false],
    [{ token: "" }, [], false],
    [{ token: "t".repeat(101) }, [], false],
    [{ token: "t".repeat(100) }, [], true],
  ])("%j", (extra, warnings, token) => {
    const answer = result(run(download([rawDive(1)], extra)));
    expect(answer.warnings).toEqual(warnings);
    expect(answer.computerToken !== undefined).toBe(token);
    expect(answer.computerReviewToken !== undefined).toBe(token || (extra as { token?: string }).token === undefined);
  });

  it("keeps the text of an older download whose single pressure cannot be placed", () => {
    const old = rawDive(1, [tank(0, 0, 11, 200, 200, 50), tank(1, 0, 11, 200, 200, 50)], [
      { ...point(0, 0, { pressure: 200 }), pressures: undefined }, { ...point(600, 0), pressures: undefined },
    ]);
    const answer = result(run(download([old])));
    expect(answer.records).toEqual([]);
    expect(answer.warnings).toEqual(["Downloaded dive 1 could not be imported. Its device checkpoint was not advanced.", mixedPressuresMessage]);
  });
});

describe("a recording", () => {
  it("becomes a record named by the computer and the fingerprint", () => {
    const record = only(rawDive(7, [offset(3600)]));
    const key = `device:${teric.id}:${fingerprintOf(7)}`;
    expect(record).toMatchObject({
      id: key, importKey: key, sourceFileName: "Shearwater Teric Bluetooth download", importedAt: "2024-06-02T08:00:00.000Z",
      sourceStartedAtLocal: "2024-06-01T10:00:00", sourceTimestampOffsetKnown: true, explicitGasCylinderIds: [],
      primaryRecordingId: `device-${teric.id}-${fingerprintOf(7)}`, mediaCount: 0, storyStatus: "none",
    });
    expect(Object.keys(record)).toEqual([
      "id", "importKey", "sourceFileName", "importedAt", "sourceStartedAtLocal", "sourceTimestampOffsetKnown",
      "explicitGasCylinderIds", "sidecar", "profile", "recordings", "primaryRecordingId", "identityRecordingId", "mediaCount", "storyStatus",
    ]);
    expect(record.sidecar).toMatchObject({
      title: "Shearwater dive — 2024-06-01",
      dive: { startedAt: "2024-06-01T09:00:00Z", durationSeconds: 600, maxDepthM: 12, meanDepthM: 6, mode: "open-circuit" },
      gear: [{ kind: "dive-computer", maker: "Shearwater", model: "Teric" }],
      provenance: {
        sourceFormat: "device-native", exporter: { name: "libdivecomputer", version: "desktop-pressure-v2" },
        loggedFrom: "Shearwater Teric", importedAt: "2024-06-02T08:00:00.000Z",
      },
    });
    expect(record.recordings![0]).toMatchObject({ sourceKey: key, source: "device", device: { id: teric.id, maker: "Shearwater", model: "Teric" } });
    validateRecord(record);
  });

  it("reads a start without a zone in the local time zone", () => {
    // The suite runs in America/New_York, four hours behind UTC in June.
    const record = only(rawDive(1, [offset(-2147483648)]));
    expect(record.sourceTimestampOffsetKnown).toBe(false);
    expect(record.sidecar.dive.startedAt).toBe("2024-06-01T14:00:00Z");
  });

  it.each([
    ["month 13", [start(2024, 13, 1, 10, 0)]],
    ["31 February", [start(2024, 2, 31, 10, 0)]],
    ["second 60", [start(2024, 6, 1, 10, 0, 60)]],
    ["year 999", [start(999, 6, 1, 10, 0)]],
    ["an offset of more than a day", [offset(86_401)]],
  ])("with %s is left out", (_, fields) => {
    const dive = rawDive(1);
    const answer = result(run(download([{ ...dive, fields: [...fields, ...dive.fields] }])));
    expect(answer.skipped).toBe(1);
  });

  it.each([
    ["a pressure over 500", point(0, 0, { pressures: { 0: 500.5 } })],
    ["a tank key with a leading zero", point(0, 0, { pressures: { "01": 200 } })],
    ["a fractional gas", point(0, 0, { gas: 1.5 })],
    ["a ppO2 over 10", point(0, 0, { ppo2: 10.5 })],
    ["two sensor values", point(0, 0, { ppo2Sensors: [1, 1] })],
    ["an event that is not a profile event", point(0, 0, { events: ["surface"] })],
    ["no depth", { ...point(0, 0), depth: undefined }],
  ])("with %s is left out", (_, first) => {
    const answer = result(run(download([rawDive(1, [], [first, point(300, 12), point(600, 0)])])));
    expect(answer.skipped).toBe(1);
  });

  it("with one point has no profile and keeps its recorded summary", () => {
    const record = only(rawDive(1, [meanDepth(20), minTemperature(60)], [point(0, 0)]));
    expect(record.profile).toBeNull();
    expect(record.sidecar.dive).toEqual({ startedAt: "2024-06-01T14:00:00Z", durationSeconds: 600, mode: "open-circuit", maxDepthM: 12, meanDepthM: 12 });
  });

  it("builds cylinders from mixes, tanks and pressure indexes", () => {
    const withMixes = only(rawDive(1, [mix(0, 0.32), mix(1, 0.5, 0.2), tank(0, 1, 11.1, 207, 200, 210), tank(1, 7, 0.05, 600, 180, 50)]));
    expect(withMixes.sidecar.cylinders).toEqual([
      { id: "cylinder-1", gas: { o2Fraction: 0.5, heFraction: 0.2 }, volumeL: 11.1, workingPressureBar: 207, startPressureBar: 200 },
      { id: "cylinder-2", gas: { o2Fraction: 0.21, heFraction: 0 }, startPressureBar: 180, endPressureBar: 50 },
    ]);
    const mixOnly = only(rawDive(1, [mix(0, 0.32)]));
    expect(mixOnly.sidecar.cylinders).toEqual([{ id: "cylinder-1", gas: { o2Fraction: 0.32, heFraction: 0 } }]);
    const byPressure = only(rawDive(1, [], [point(0, 0, { pressures: { 0: 200, 1: 190 } }), point(600, 0)]));
    expect(byPressure.sidecar.cylinders.map((c) => c.gas)).toEqual([{ o2Fraction: 0.21, heFraction: 0 }, { o2Fraction: 0.21, heFraction: 0 }]);
    expect(byPressure.profile!.columns).toEqual(["elapsedSeconds", "depthM", "pressureBar:cylinder-1", "pressureBar:cylinder-2"]);
  });

  it("keeps a gas change only when its gas names a cylinder by position", () => {
    const record = only(rawDive(1, [mix(0, 0.21), mix(1, 0.5)], [
      point(0, 0, { gas: 0 }), point(100, 10, { gas: 1, events: ["gas-change", "bookmark"] }),
      point(200, 10, { gas: 2, events: ["gas-change"] }), point(300, 10, { events: ["gas-change", "deco"] }), point(600, 0),
    ]));
    expect(record.profile!.events).toEqual([
      { atSeconds: 100, type: "gas-change", cylinderId: "cylinder-2" }, { atSeconds: 100, type: "bookmark" },
      { atSeconds: 300, type: "deco" },
    ]);
  });

  it("collapses samples at one time, starts at 0 s, and sets the summary from the profile", () => {
    const record = only(rawDive(1, [mode(3)], [
      point(5, 1, { temperature: 24, ppo2Sensors: [1.1, null, null], setpoint: 1.2 }), point(100, 10, { temperature: 99 }),
      point(100, 20, { decoStopDepth: 3 }), point(400, 0, { ppo2: 1.3 }),
    ]));
    expect(record.profile!.columns).toEqual(["elapsedSeconds", "depthM", "temperatureC", "decoStopDepthM", "ppo2Bar", "ppo2Bar:1", "setpointBar"]);
    expect(record.profile!.samples).toEqual([
      [0, 1, 24, null, null, 1.1, 1.2], [5, 1, 24, null, null, 1.1, 1.2], [100, 20, null, 3, null, null, null], [400, 0, null, null, 1.3, null, null],
    ]);
    expect(record.sidecar.dive).toMatchObject({ durationSeconds: 400, maxDepthM: 20, mode: "ccr", waterTemperatureC: { min: 24, max: 24 } });
  });

  it("places the single pressure of an older download on the breathed tank", () => {
    const old = (p: ReturnType<typeof point>) => ({ ...p, pressures: undefined });
    const record = only(rawDive(1, [mix(0, 0.21), mix(1, 0.5)], [
      old(point(0, 0, { pressure: 200 })), old(point(300, 12, { pressure: 150, gas: 1 })), old(point(600, 0, { pressure: 600, gas: 1 })),
    ]));
    expect(record.profile!.samples).toEqual([[0, 0, 200, null], [300, 12, null, 150], [600, 0, null, null]]);
    expect(record.sidecar.provenance!.exporter).toEqual({ name: "libdivecomputer" });
  });
});

describe("dives already in the library", () => {
  const dive = rawDive(1, [mix(0, 0.21), mix(1, 0.5)], [
    point(0, 0, { pressures: { 0: 200 } }), point(300, 12, { pressures: { 0: 150, 1: 190 }, gas: 1 }), point(600, 0, { pressures: { 1: 180 } }),
  ]);

  it("come back as the library's record, unchanged", () => {
    const first = result(run(download([dive]))).records[0]!;
    const kept = { ...first, note: "edited", sidecar: { ...first.sidecar, title: "Wreck" } };
    const again = result(run(download([dive]), [kept]));
    expect(again.records[0]).toBe(kept);
    // A recording of another computer model is not the same dive.
    const other = { ...kept, recordings: kept.recordings!.map((r) => ({ ...r, device: { ...r.device!, model: "Perdix" } })) };
    expect(result(run(download([dive]), [other])).records[0]!.id).toBe(first.id);
    expect(result(run(download([dive]), [kept, { ...kept, id: "copy" }])).records[0]).not.toBe(kept);
  });

  it("upgrade an older single-pressure record in place", () => {
    const older = rawDive(1, [mix(0, 0.21), mix(1, 0.5)], [
      { ...point(0, 0, { pressure: 200 }), pressures: undefined }, { ...point(300, 12, { pressure: 190 }), pressures: undefined },
      { ...point(600, 0, { pressure: 180 }), pressures: undefined },
    ]);
    const stored = { ...result(run(download([older]))).records[0]!, id: "kept-id", importKey: "kept-key" };
    const upgraded = result(run(download([dive]), [stored])).records[0]!;
    expect(upgraded).toMatchObject({ id: "kept-id", importKey: "kept-key", primaryRecordingId: stored.recordings![0]!.id });
    expect(upgraded.recordings![0]).toMatchObject({ id: stored.recordings![0]!.id, sourceKey: stored.recordings![0]!.sourceKey });
    expect(upgraded.profile!.columns).toContain("pressureBar:cylinder-2");
    // A reading that none of the tanks showed at that sample is another dive's.
    const wrong = { ...stored, profile: { ...stored.profile!, samples: stored.profile!.samples.map((row, i) => (i === 2 ? [row[0]!, row[1]!, 170, null] : row)) } };
    const other = { ...wrong, recordings: [{ ...stored.recordings![0]!, profile: wrong.profile }] };
    expect(result(run(download([dive]), [other])).records[0]!.id).not.toBe("kept-id");
  });
});
