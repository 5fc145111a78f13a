// @vitest-environment node
import { describe, expect, it } from "vitest";
import sidecar from "./fixtures/sidecar.json";
import profile from "./fixtures/profile.json";
import {
  compareDiveTimes, computedIdentity, diveIdentity, localDiveDay, offsetKnown, offsetMinutes, sameDiveIdentities,
  sameDiveRecords, siteNameKey, uncheckedShape,
} from "./identity";
import type { DiveIdentity, DiveRecord, ProfileShape } from "./types";

const identity = (fields: Partial<DiveIdentity>): DiveIdentity => ({
  version: 1, startedAt: "2024-05-01T09:00:00Z", sourceTimestampOffsetKnown: true, mode: "open-circuit",
  durationSeconds: 3000, maxDepthM: 20, number: null, siteName: null, profileShape: null, ...fields,
});
const shape = (depthArea: number, depthVariance = 10, ascentChanges = 3): ProfileShape => ({ depthArea, depthVariance, ascentChanges, eventCount: 0 });
const record = { id: "d1", importKey: "k1", sidecar, profile } as unknown as DiveRecord;

// The pair of the dive-identity examples: 4 minutes, 30 s and 0.5 m apart, same mode, no site.
const near = (a: Partial<DiveIdentity>, b: Partial<DiveIdentity>) => [
  identity({ ...a }),
  identity({ startedAt: "2024-05-01T09:04:00Z", durationSeconds: 3030, maxDepthM: 20.5, ...b }),
] as const;

describe("identity rules", () => {
  it.each([
    ["  Blue\t Hole \n", "blue hole"],
    ["\u3000", null],
    [undefined, null],
    [3, null],
  ])("site-name key of %j is %j", (name, key) => {
    expect(siteNameKey(name)).toBe(key);
  });

  it.each([
    ["the record's own flag", { sourceTimestampOffsetKnown: false }, false],
    ["the missing-timezone warning", { sidecar: { ...sidecar, provenance: { sourceFormat: "garmin-fit", warnings: ["The source did not include a timezone; UTC was assumed."] } } }, false],
    ["a source format", {}, true],
    ["no provenance", { sidecar: { ...sidecar, provenance: null } }, null],
  ])("offset known from %s", (_case, changes, known) => {
    expect(offsetKnown({ ...record, ...changes } as DiveRecord)).toBe(known);
  });

  it.each([
    ["a known offset", { startedAt: "2024-05-01T07:00:00Z", sourceStartedAtLocal: "2024-05-01T09:00:00", sourceTimestampOffsetKnown: true }, 120],
    ["an unknown offset", { sourceStartedAtLocal: "2024-05-01T09:00:00", sourceTimestampOffsetKnown: false }, null],
    ["no local start", { sourceTimestampOffsetKnown: true }, null],
    ["a local start that does not parse", { sourceStartedAtLocal: "yesterday", sourceTimestampOffsetKnown: true }, null],
  ])("offset minutes with %s", (_case, fields, minutes) => {
    expect(offsetMinutes(identity(fields))).toBe(minutes);
  });

  it("computes the identity of a record in table order, with the unchecked shape of its profile", () => {
    const computed = computedIdentity({ ...record, sourceStartedAtLocal: "2024-05-01T09:30:00.000" });
    expect(computed).toEqual({
      version: 1, startedAt: "2024-05-01T09:30:00+02:00", sourceStartedAtLocal: "2024-05-01T09:30:00",
      sourceTimestampOffsetKnown: true, mode: "open-circuit", durationSeconds: 3000, maxDepthM: 24.5, number: 12,
      siteName: "blue hole", profileShape: { depthArea: 5, depthVariance: 0, ascentChanges: 0, eventCount: 3 },
    });
    expect(Object.keys(computed)).toEqual(["version", "startedAt", "sourceStartedAtLocal", "sourceTimestampOffsetKnown",
      "mode", "durationSeconds", "maxDepthM", "number", "siteName", "profileShape"]);
    const frozen = identity({ number: 7 });
    expect(diveIdentity({ ...record, sourceIdentity: frozen })).toBe(frozen);
  });

  it.each([
    ["no depth column", { columns: ["elapsedSeconds", "temperatureC"], samples: [[0, 1], [5, 2]] }],
    ["one sample", { columns: ["elapsedSeconds", "depthM"], samples: [[0, 1]] }],
    ["a last time of 0", { columns: ["elapsedSeconds", "depthM"], samples: [[0, 1], [0, 2]] }],
    ["samples that are not rows", { columns: ["elapsedSeconds", "depthM"], samples: "none" }],
  ])("gives no unchecked shape for %s", (_case, document) => {
    expect(uncheckedShape(document as never)).toBeNull();
  });

  it("measures the unchecked shape like the profile check, without it", () => {
    const document = { columns: ["depthM", "elapsedSeconds"], samples: [[0, 0], [20, 10], [20, 30], [0, 40]] };
    expect(uncheckedShape(document as never)).toEqual({ depthArea: 15, depthVariance: 25, ascentChanges: 1, eventCount: 0 });
  });

  it("takes the local dive day from the source's local start, else the start", () => {
    expect(localDiveDay(record)).toBe("2024-05-01");
    expect(localDiveDay({ ...record, sourceStartedAtLocal: "2024-04-30T23:30:00" })).toBe("2024-04-30");
  });
});

describe("compareDiveTimes", () => {
  it("sees a time-zone candidate with offset recovery at the same local time 3 hours apart", () => {
    const known = identity({ startedAt: "2024-05-01T09:00:00+03:00", sourceStartedAtLocal: "2024-05-01T09:00:00", sourceTimestampOffsetKnown: true });
    const assumed = identity({ startedAt: "2024-05-01T09:00:00Z", sourceStartedAtLocal: "2024-05-01T09:00:00", sourceTimestampOffsetKnown: false });
    expect(compareDiveTimes(known, assumed)).toEqual({ withinTimeTolerance: true, timezoneCandidate: true, offsetRecovery: true });
  });

  it.each([
    ["4 minutes apart", identity({}), identity({ startedAt: "2024-05-01T09:04:00Z" }), [true, false, false]],
    ["6 minutes apart", identity({}), identity({ startedAt: "2024-05-01T09:06:00Z" }), [false, false, false]],
    ["different local dates", identity({ sourceStartedAtLocal: "2024-05-01T23:59:00" }), identity({ sourceStartedAtLocal: "2024-05-02T00:01:00" }), [false, false, false]],
    ["two known offsets that differ", identity({ sourceStartedAtLocal: "2024-05-01T11:00:00" }), identity({ sourceStartedAtLocal: "2024-05-01T10:00:00" }), [false, false, false]],
    ["an unknown offset beside a false one", identity({ sourceTimestampOffsetKnown: null }), identity({ sourceTimestampOffsetKnown: false, startedAt: "2024-05-01T11:00:00Z" }), [false, false, false]],
    ["a candidate 15 hours apart", identity({}), identity({ startedAt: "2024-05-02T00:00:00Z", sourceStartedAtLocal: "2024-05-01T09:00:00", sourceTimestampOffsetKnown: false }), [true, false, false]],
  ])("%s", (_case, a, b, [within, candidate, recovery]) => {
    expect(compareDiveTimes(a, b)).toEqual({ withinTimeTolerance: within, timezoneCandidate: candidate, offsetRecovery: recovery });
  });
});

describe("sameDiveIdentities", () => {
  const site = { siteName: "blue hole" };
  it.each([
    ["numbers 12 and 12", ...near({ number: 12 }, { number: 12 }), true],
    ["numbers 12 and 13 without shapes", ...near({ number: 12 }, { number: 13 }), false],
    ["numbers 12 and 13 with matching shapes", ...near({ number: 12, profileShape: shape(10) }, { number: 13, profileShape: shape(10.2) }), true],
    ["numbers 12 and 13 with shapes too far apart", ...near({ number: 12, profileShape: shape(10) }, { number: 13, profileShape: shape(11) }), false],
    ["numbers 12 and 13 as a time-zone candidate", identity({ number: 12, profileShape: shape(10), sourceTimestampOffsetKnown: false }),
      identity({ number: 13, profileShape: shape(10), startedAt: "2024-05-01T11:00:00Z", sourceStartedAtLocal: "2024-05-01T11:00:00" }), false],
    ["different local dates, all else equal", identity({ number: 12, sourceStartedAtLocal: "2024-05-01T09:00:00" }),
      identity({ number: 12, sourceStartedAtLocal: "2024-05-02T09:00:00" }), false],
    ["different modes", ...near({ number: 12 }, { number: 12, mode: "ccr" }), false],
    ["different sites", ...near({ number: 12, siteName: "a" }, { number: 12, siteName: "b" }), false],
    ["durations 121 s apart", ...near({ number: 12 }, { number: 12, durationSeconds: 3121 }), false],
    ["depths 1.1 m apart", ...near({ number: 12 }, { number: 12, maxDepthM: 21.1 }), false],
    ["offset recovery without numbers", identity({ startedAt: "2024-05-01T09:00:00+03:00", sourceStartedAtLocal: "2024-05-01T09:00:00" }),
      identity({ sourceTimestampOffsetKnown: false, sourceStartedAtLocal: "2024-05-01T09:00:00" }), true],
    ["no shapes, one named site, close figures", identity(site), identity({ ...site, startedAt: "2024-05-01T09:04:00Z", durationSeconds: 3005, maxDepthM: 20.05 }), true],
    ["no shapes, one site, 6 s apart", identity(site), identity({ ...site, durationSeconds: 3006 }), false],
    ["no shapes, one site, 0.2 m apart", identity(site), identity({ ...site, maxDepthM: 20.2 }), false],
    ["no shapes and no sites", ...near({}, {}), false],
    ["one shape, no numbers", ...near({ profileShape: shape(10) }, {}), true],
    ["one shape, different numbers", ...near({ profileShape: shape(10), number: 1 }, { number: 2 }), false],
    ["matching shapes, long unnumbered dives", ...near({ profileShape: shape(10) }, { profileShape: shape(10) }), true],
    ["matching shapes as a time-zone candidate", identity({ profileShape: shape(10), sourceTimestampOffsetKnown: false }),
      identity({ profileShape: shape(10), startedAt: "2024-05-01T11:00:00Z", sourceStartedAtLocal: "2024-05-01T13:00:00" }), true],
    ["short unnumbered dives 4 minutes apart, ascent steps 3 and 5", ...near({ durationSeconds: 600, profileShape: shape(10, 10, 3) }, { durationSeconds: 630, profileShape: shape(10, 10, 5) }), true],
    ["short unnumbered dives 4 minutes apart, ascent steps 3 and 6", ...near({ durationSeconds: 600, profileShape: shape(10, 10, 3) }, { durationSeconds: 630, profileShape: shape(10, 10, 6) }), false],
    ["short unnumbered dives at the same second, ascent steps 3 and 9", identity({ durationSeconds: 600, profileShape: shape(10, 10, 3), sourceStartedAtLocal: "2024-05-01T11:00:00" }),
      identity({ durationSeconds: 620, profileShape: shape(10, 10, 9), sourceStartedAtLocal: "2024-05-01T11:00:00" }), true],
    ["short dives at the same UTC second without local starts", identity({ durationSeconds: 600, profileShape: shape(10, 10, 3) }),
      identity({ durationSeconds: 620, profileShape: shape(10, 10, 9) }), true],
  ])("%s", (_case, a, b, same) => {
    expect(sameDiveIdentities(a, b)).toBe(same);
    expect(sameDiveIdentities(b, a)).toBe(same);
  });
});

describe("sameDiveRecords", () => {
  it.each([
    ["a copy 4 minutes later", { "sidecar.dive.startedAt": "2024-05-01T09:34:00+02:00" }, true],
    ["a copy at another site", { "sidecar.site.name": "Inland Sea" }, false],
    ["a copy 3 minutes longer", { "sidecar.dive.durationSeconds": 3180 }, false],
  ])("%s", (_case, changes, same) => {
    const copy = structuredClone(record);
    for (const [path, value] of Object.entries(changes)) {
      const keys = path.split(".");
      const last = keys.pop()!;
      const target = keys.reduce<Record<string, unknown>>((object, key) => object[key] as Record<string, unknown>, copy as never);
      target[last] = value;
    }
    expect(sameDiveRecords(record, copy)).toBe(same);
  });
});
