// @vitest-environment node
import { describe, expect, it } from "vitest";
import { canonicalJson } from "./canonical";
import { outcome, removed, withValue, withValues } from "./fixtures/edit";
import base from "./fixtures/profile.json";
import { checkProfile, maxProfileBytes, requireValidProfile } from "./profile";

const cylinders = new Set(["c1"]);
const check = (profile: unknown) => outcome(() => checkProfile(profile, cylinders));
const failure = (message: string) => `DiveValidationError: ${message}`;
const twoSamples = (columns: string[], first: unknown[], second: unknown[]) => ({ schemaVersion: 1, columns, samples: [first, second] });

// Each case: what it breaks, the changes to the base profile (or a whole value), and the sentence.
const refusals: [string, unknown[] | Record<string, unknown>, string][] = [
  ["an array", [], "$: must be an object"],
  ["an extra key", { extra: 1 }, "$.extra: is not allowed"],
  ["schema version 2", { schemaVersion: 2 }, "$.schemaVersion: unsupported schema version"],
  ["columns as text", { columns: "elapsedSeconds" }, "$.columns: must be an array"],
  ["an unknown channel", { columns: ["elapsedSeconds", "depthM", "heartRate", "temperatureC"] }, "$.columns[2]: is not a supported profile channel"],
  ["a fourth oxygen sensor", { columns: ["elapsedSeconds", "depthM", "ppo2Bar:4", "temperatureC"] }, "$.columns[2]: is not a supported profile channel"],
  ["a channel of 97 characters", { columns: ["elapsedSeconds", "depthM", "x".repeat(97), "temperatureC"] }, "$.columns[2]: must contain 1-96 characters"],
  ["a column that is a number", { columns: ["elapsedSeconds", "depthM", 3, "temperatureC"] }, "$.columns[2]: must be a string"],
  ["an unknown cylinder", { columns: ["elapsedSeconds", "depthM", "pressureBar:c9", "temperatureC"] }, "$.columns[2]: references an unknown cylinder"],
  ["a bad cylinder id", { columns: ["elapsedSeconds", "depthM", "pressureBar:c 1", "temperatureC"] }, "$.columns[2]: must use only letters, numbers, dot, underscore, or hyphen"],
  ["depth first", { columns: ["depthM", "elapsedSeconds", "pressureBar:c1", "temperatureC"] }, "$.columns: must begin with elapsedSeconds and depthM"],
  ["a repeated column", { columns: ["elapsedSeconds", "depthM", "temperatureC", "temperatureC"] }, "$.columns: must not contain duplicates"],
  ["samples as an object", { samples: {} }, "$.samples: must be an array"],
  ["one sample", { samples: [[0, 0, 200, 20]] }, "$.samples: must contain at least two samples"],
  ["a sample that is a number", { samples: [[0, 0, 200, 20], 5] }, "$.samples[1]: must be an array"],
  ["a short sample", { samples: [[0, 0, 200, 20], [60, 10, 190]] }, "$.samples[1]: must contain exactly 4 values"],
  ["a long sample", { samples: [[0, 0, 200, 20], [60, 10, 190, 19, 1]] }, "$.samples[1]: must contain at most 4 items"],
  ["a null depth", { samples: [[0, 0, 200, 20], [60, null, 190, 19]] }, "$.samples[1][1]: must be a finite number"],
  ["a pressure as text", { samples: [[0, 0, "200", 20], [60, 10, 190, 19]] }, "$.samples[0][2]: must be a finite number"],
  ["a temperature of 51, named by its column as sent", { samples: [[0, 0, 200, 51], [60, 10, 190, 19]] }, "$.samples[0][3]: must be between -5 and 50"],
  ["a first time of 1", { samples: [[1, 0, 200, 20], [60, 10, 190, 19]] }, "$.samples[0][0]: the first elapsedSeconds value must be 0"],
  ["two samples at 0 s", { samples: [[0, 0, 200, 20], [0, 10, 190, 19]] }, "$.samples[1][0]: elapsedSeconds must increase strictly"],
  ["events as an object", { events: {} }, "$.events: must be an array"],
  ["an event that is text", { events: ["bookmark"] }, "$.events[0]: must be an object"],
  ["an event after the last sample", { events: [{ atSeconds: 61, type: "bookmark" }] }, "$.events[0].atSeconds: must be between 0 and 60"],
  ["events out of order", { events: [{ atSeconds: 30, type: "bookmark" }, { atSeconds: 20, type: "alarm" }] }, "$.events[1].atSeconds: events must be monotonic"],
  ["an unknown event type", { events: [{ atSeconds: 0, type: "photo" }] }, "$.events[0].type: is not supported"],
  ["an event of an unknown cylinder", { events: [{ atSeconds: 0, type: "gas-change", cylinderId: "c2" }] }, "$.events[0].cylinderId: references an unknown cylinder"],
  ["a gas change without cylinder", { events: [{ atSeconds: 0, type: "gas-change" }] }, "$.events[0].cylinderId: is required for gas-change events"],
  ["a bookmark with text", { events: [{ atSeconds: 0, type: "bookmark", value: "nice turtle" }] }, "$.events[0].value: free-form strings are not allowed in public profile events"],
  ["a mode change to a made-up mode", { events: [{ atSeconds: 0, type: "mode-change", value: "sidemount" }] }, "$.events[0].value: free-form strings are not allowed in public profile events"],
  ["a value of two million", { events: [{ atSeconds: 0, type: "alarm", value: 2_000_000 }] }, "$.events[0].value: must be between -1000000 and 1000000"],
  ["a value that is an object", { events: [{ atSeconds: 0, type: "alarm", value: {} }] }, "$.events[0].value: must be a finite number"],
];

describe("checkProfile", () => {
  it("puts the columns in canonical order, moves every value with them and computes the figures", () => {
    const checked = checkProfile(withValue(base, "events", removed), cylinders);
    expect(checked.profile).toEqual({
      schemaVersion: 1,
      columns: ["elapsedSeconds", "depthM", "temperatureC", "pressureBar:c1"],
      samples: [[0, 0, 20, 200], [60, 10, 19, 190]],
      events: [],
    });
    expect(checked.summary).toEqual({ durationSeconds: 60, maxDepthM: 10, meanDepthM: 5, minTemperatureC: 19, maxTemperatureC: 20 });
    expect(checked.identityShape).toEqual({ depthArea: 5, depthVariance: 0, ascentChanges: 0, eventCount: 0 });
    expect(new TextDecoder().decode(checked.canonicalBytes)).toBe(canonicalJson(checked.profile));
  });

  it("leaves its input unchanged", () => {
    const input = structuredClone(base);
    checkProfile(input, cylinders);
    expect(input).toEqual(base);
  });

  it.each([
    ["pressure after temperature", ["elapsedSeconds", "depthM", "pressureBar:c2", "temperatureC", "pressureBar:c1"],
      ["elapsedSeconds", "depthM", "temperatureC", "pressureBar:c1", "pressureBar:c2"]],
    ["combined sensor before single sensors", ["elapsedSeconds", "depthM", "ppo2Bar:2", "ppo2Bar"],
      ["elapsedSeconds", "depthM", "ppo2Bar", "ppo2Bar:2"]],
    ["every kind", ["elapsedSeconds", "depthM", "setpointBar", "ppo2Bar:1", "decoStopDepthM", "pressureBar:c1", "temperatureC"],
      ["elapsedSeconds", "depthM", "temperatureC", "pressureBar:c1", "decoStopDepthM", "ppo2Bar:1", "setpointBar"]],
  ])("orders columns: %s", (_case, columns, expected) => {
    const row = (t: number) => columns.map((_, i) => (i === 0 ? t : 1));
    const checked = checkProfile({ schemaVersion: 1, columns, samples: [row(0), row(10)] }, new Set(["c1", "c2"]));
    expect(checked.profile.columns).toEqual(expected);
  });

  it("measures mean depth, variance and ascent steps over uneven steps", () => {
    const checked = checkProfile(twoSamples(["elapsedSeconds", "depthM"], [0, 0], [10, 10]), cylinders);
    expect(checked.identityShape).toEqual({ depthArea: 5, depthVariance: 0, ascentChanges: 0, eventCount: 0 });
    const profile = { schemaVersion: 1, columns: ["elapsedSeconds", "depthM"], samples: [[0, 0], [10, 20], [30, 20], [40, 0]] };
    const shape = checkProfile(profile, cylinders);
    // area: 10·10 + 20·20 + 10·10 = 600 over 40 s; square area: 10·100 + 20·400 + 10·100 = 10000.
    expect(shape.summary).toEqual({ durationSeconds: 40, maxDepthM: 20, meanDepthM: 15 });
    expect(shape.identityShape).toEqual({ depthArea: 15, depthVariance: 25, ascentChanges: 1, eventCount: 0 });
  });

  it("accepts a null temperature and keeps it", () => {
    const checked = checkProfile(withValue(base, "samples", [[0, 0, 200, null], [60, 10, 190, 19]]), cylinders);
    expect(checked.profile.samples[0]).toEqual([0, 0, null, 200]);
    expect(checked.summary).toMatchObject({ minTemperatureC: 19, maxTemperatureC: 19 });
  });

  it("leaves the temperature range out when no sample has one", () => {
    const checked = checkProfile(twoSamples(["elapsedSeconds", "depthM", "temperatureC"], [0, 0, null], [60, 10, null]), cylinders);
    expect(checked.summary).toEqual({ durationSeconds: 60, maxDepthM: 10, meanDepthM: 5 });
  });

  it("normalizes events to their listed keys and passes a mode change to ccr", () => {
    const checked = checkProfile(base, cylinders);
    expect(checked.profile.events).toEqual(base.events);
    expect(checked.identityShape.eventCount).toBe(3);
  });

  // The checks skip writing a profile out when this bound is within the limit: it must never fall short.
  it.each([
    ["events of every value kind", base],
    ["negative and long numbers", withValue(base, "samples", [[0, 0, 0.1234567890123456, -4.9e-7], [1e6, 9999.999999999, 1e-7, -5]])],
    ["many events and no samples' room to spare", withValue(base, "events", Array.from({ length: 500 }, (_, i) =>
      ({ atSeconds: i / 10, type: "gas-change", cylinderId: "c1", value: -0.000012345678901234 })))],
  ])("bounds its canonical size from above without writing it: %s", (_case, profile) => {
    const checked = checkProfile(profile, cylinders);
    expect(checked.sizeBound).toBeGreaterThanOrEqual(checked.canonicalBytes.length);
  });

  it.each(refusals)("refuses %s", (_case, changes, message) => {
    const profile = Array.isArray(changes) ? changes : withValues(base, changes);
    expect(check(profile)).toBe(failure(message));
  });

  it("refuses more than 100000 samples", () => {
    const many = { schemaVersion: 1, columns: ["elapsedSeconds", "depthM"], samples: Array.from({ length: 100_001 }, (_, i) => [i, 1]) };
    expect(check(many)).toBe(failure("$.samples: must contain at most 100000 items"));
  });

  // About half a million values, each written in 23 characters: a large fixture, given room on a busy machine.
  it("refuses a canonical form past 12582912 bytes", { timeout: 30_000 }, () => {
    const ids = Array.from({ length: 32 }, (_, i) => `c${i}`);
    const columns = ["elapsedSeconds", "depthM", "temperatureC", "decoStopDepthM", "ppo2Bar", "ppo2Bar:1", "ppo2Bar:2", "ppo2Bar:3",
      "setpointBar", ...ids.map((id) => `pressureBar:${id}`)];
    const tiny = 1.2345678901234567e-200;
    const wide = { schemaVersion: 1, columns, samples: Array.from({ length: 14_000 }, (_, i) => [i, ...Array(40).fill(tiny)]) };
    expect(outcome(() => checkProfile(wide, new Set(ids)))).toBe(failure("$: canonical profile exceeds 12582912 bytes"));
  });
});

describe("requireValidProfile", () => {
  const wideColumns = (ids: string[]) => ["elapsedSeconds", "depthM", "temperatureC", "decoStopDepthM", "ppo2Bar", "ppo2Bar:1",
    "ppo2Bar:2", "ppo2Bar:3", "setpointBar", ...ids.map((id) => `pressureBar:${id}`)];
  const ids = Array.from({ length: 32 }, (_, i) => `c${i}`);

  it.each(refusals)("refuses %s with checkProfile's sentence", (_case, changes, message) => {
    const profile = Array.isArray(changes) ? changes : withValues(base, changes);
    expect(outcome(() => requireValidProfile(profile, cylinders))).toBe(failure(message));
  });

  it("accepts what checkProfile accepts and leaves it unchanged", () => {
    const input = structuredClone(base);
    expect(outcome(() => requireValidProfile(input, cylinders))).toBe("passes");
    expect(input).toEqual(base);
  });

  it("skips a hole in a sample list made in code, as checkProfile does", () => {
    const holey = { ...base, samples: [[0, 0, 200, 20], , [60, 10, 190, 19]] };
    expect(checkProfile(holey, cylinders).profile.samples).toEqual([[0, 0, 20, 200], [60, 10, 19, 190]]);
    expect(outcome(() => requireValidProfile(holey, cylinders))).toBe("passes");
  });

  // 41 columns of 11,800 rows could be written in more than the limit, but small whole numbers take far less.
  it("accepts a table whose longest possible text passes the limit but whose own text does not", { timeout: 30_000 }, () => {
    const rows = 11_800;
    const wide = { schemaVersion: 1, columns: wideColumns(ids), samples: Array.from({ length: rows }, (_, i) => [i, ...Array(40).fill(1)]) };
    expect(rows * (2 + 41 * 25 + 40)).toBeGreaterThan(maxProfileBytes);
    expect(outcome(() => requireValidProfile(wide, new Set(ids)))).toBe("passes");
    const checked = checkProfile(wide, new Set(ids));
    expect(checked.canonicalBytes.length).toBe(canonicalJson(checked.profile).length);
  });

  it("refuses a canonical form past the limit", { timeout: 30_000 }, () => {
    const tiny = 1.2345678901234567e-200;
    const wide = { schemaVersion: 1, columns: wideColumns(ids), samples: Array.from({ length: 14_000 }, (_, i) => [i, ...Array(40).fill(tiny)]) };
    expect(outcome(() => requireValidProfile(wide, new Set(ids)))).toBe(failure("$: canonical profile exceeds 12582912 bytes"));
  });
});
