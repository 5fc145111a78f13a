// @vitest-environment node
import { describe, expect, it } from "vitest";
import { canonicalJson } from "./canonical";
import base from "./fixtures/sidecar.json";
import { outcome, removed, withValue, withValues } from "./fixtures/edit";
import { checkSidecar } from "./sidecar";

const stored = (document: unknown) => outcome(() => checkSidecar(document, "stored"));
const failure = (message: string) => `DiveValidationError: ${message}`;
const sha = "0123456789abcdef".repeat(4);

describe("checkSidecar", () => {
  it("returns a full valid document with the same content", () => {
    expect(canonicalJson(checkSidecar(base, "stored"))).toBe(canonicalJson(base));
    expect(canonicalJson(checkSidecar(base, "entry"))).toBe(canonicalJson(base));
  });

  it("keeps nulls, drops nothing listed, turns negative zero into 0 and leaves its input alone", () => {
    const input = withValues(base, { site: null, "dive.visibilityM": null, "dive.maxDepthM": -0, "dive.meanDepthM": removed,
      recordedSummary: removed, summaryCorrections: removed });
    const before = structuredClone(input);
    const checked = checkSidecar(input, "stored");
    expect(checked.site).toBeNull();
    expect(checked.dive.visibilityM).toBeNull();
    expect(Object.is(checked.dive.maxDepthM, 0)).toBe(true);
    expect("meanDepthM" in checked.dive).toBe(false);
    expect(input).toEqual(before);
  });

  it("puts the dive fields in table order", () => {
    expect(Object.keys(checkSidecar(base, "stored").dive)).toEqual([
      "number", "startedAt", "durationSeconds", "mode", "maxDepthM", "meanDepthM", "waterTemperatureC", "visibilityM",
    ]);
  });

  it.each([
    ["not an object", [], "$: must be an object"],
    ["schema version 2", { schemaVersion: 2 }, "$.schemaVersion: unsupported schema version"],
    ["unknown top-level key", { extra: 1 }, "$.extra: is not allowed"],
    ["dive of the wrong type", { dive: "deep" }, "$.dive: must be an object"],
    ["mode of the wrong type", { "dive.mode": 3 }, "$.dive.mode: must be a string"],
    ["unknown mode", { "dive.mode": "scuba" }, "$.dive.mode: is not supported"],
    ["mode before the start", { "dive.mode": "scuba", "dive.startedAt": "x" }, "$.dive.mode: is not supported"],
    ["start without offset", { "dive.startedAt": "2024-02-29T10:00:00" }, "$.dive.startedAt: must be an offset-aware ISO 8601 timestamp"],
    ["start on 30 February", { "dive.startedAt": "2024-02-30T10:00:00+02:00" }, "$.dive.startedAt: must be a real offset-aware ISO 8601 timestamp"],
    ["start with offset +14:30", { "dive.startedAt": "2024-02-29T10:00:00+14:30" }, "$.dive.startedAt: must be a real offset-aware ISO 8601 timestamp"],
    ["start at hour 24", { "dive.startedAt": "2024-02-29T24:00:00Z" }, "$.dive.startedAt: must be a real offset-aware ISO 8601 timestamp"],
    ["start in month 13", { "dive.startedAt": "2024-13-01T10:00:00Z" }, "$.dive.startedAt: must be a real offset-aware ISO 8601 timestamp"],
    ["start with offset +15:00", { "dive.startedAt": "2024-02-29T10:00:00+15:00" }, "$.dive.startedAt: must be an offset-aware ISO 8601 timestamp"],
    ["start with four fraction digits", { "dive.startedAt": "2024-02-29T10:00:00.1234Z" }, "$.dive.startedAt: must be an offset-aware ISO 8601 timestamp"],
    ["duration 0", { "dive.durationSeconds": 0 }, "$.dive.durationSeconds: must be between 1 and 31536000"],
    ["duration with a fraction", { "dive.durationSeconds": 90.5 }, "$.dive.durationSeconds: must be an integer"],
    ["depth as text", { "dive.maxDepthM": "10" }, "$.dive.maxDepthM: must be a finite number"],
    ["number 0", { "dive.number": 0 }, "$.dive.number: must be between 1 and 1000000"],
    ["mean below the maximum but out of range", { "dive.meanDepthM": -1 }, "$.dive.meanDepthM: must be between 0 and 10000"],
    ["temperature range reversed", { "dive.waterTemperatureC": { min: 21, max: 18 } }, "$.dive.waterTemperatureC: min must not exceed max"],
    ["temperature as a number", { "dive.waterTemperatureC": 20 }, "$.dive.waterTemperatureC: must be an object"],
    ["visibility 201", { "dive.visibilityM": 201 }, "$.dive.visibilityM: must be between 0 and 200"],
    ["mean deeper than max", { "dive.meanDepthM": 30 }, "$.dive.meanDepthM: must not exceed maxDepthM"],
    ["cylinders as an object", { cylinders: {} }, "$.cylinders: must be an array"],
    ["33 cylinders", { cylinders: Array.from({ length: 33 }, (_, i) => ({ id: `c${i}`, gas: { o2Fraction: 0.21, heFraction: 0 } })) }, "$.cylinders: must contain at most 32 items"],
    ["gas 0.5 + 0.6", { "cylinders.0.gas": { o2Fraction: 0.5, heFraction: 0.6 } }, "$.cylinders[0].gas: o2Fraction + heFraction must not exceed 1"],
    ["gas fraction above 1", { "cylinders.0.gas.o2Fraction": 1.1 }, "$.cylinders[0].gas.o2Fraction: must be between 0 and 1"],
    ["cylinder id with a leading hyphen", { "cylinders.0.id": "-c1" }, "$.cylinders[0].id: must use only letters, numbers, dot, underscore, or hyphen"],
    ["cylinder id of 65 characters", { "cylinders.0.id": "c".repeat(65) }, "$.cylinders[0].id: must contain 1-64 characters"],
    ["volume 0.05", { "cylinders.0.volumeL": 0.05 }, "$.cylinders[0].volumeL: must be between 0.1 and 100"],
    ["end above start pressure", { "cylinders.0.endPressureBar": 210 }, "$.cylinders[0]: endPressureBar must not exceed startPressureBar"],
    ["repeated cylinder id", { cylinders: [{ id: "c1", gas: { o2Fraction: 0.21, heFraction: 0 } }, { id: "c1", gas: { o2Fraction: 0.21, heFraction: 0 } }] }, "$.cylinders: ids must be unique"],
    ["gear without kind", { "gear.0.kind": removed }, "$.gear[0].kind: must be a string"],
    ["empty gear maker", { "gear.0.maker": "" }, "$.gear[0].maker: must contain 1-100 characters"],
    ["gear spec of 241 characters", { "gear.0.spec": "s".repeat(241) }, "$.gear[0].spec: must contain 1-240 characters"],
    ["repeated profile id", { profiles: [structuredClone(base.profiles[0]), structuredClone(base.profiles[0])] }, "$.profiles: ids must be unique"],
    ["unknown primary profile", { primaryProfileId: "p9" }, "$.primaryProfileId: references an unknown profile"],
    ["extra key in site", { "site.depth": 3 }, "$.site.depth: is not allowed"],
    ["shared site without position", { "site.position": null }, "$.site.position: is required when sharePosition is true"],
    ["position without source", { "site.positionSource": null }, "$.site.positionSource: is required when a position is present"],
    ["unknown position source", { "site.positionSource": "guess" }, "$.site.positionSource: is not supported"],
    ["share flag as text", { "site.sharePosition": "yes" }, "$.site.sharePosition: must be a boolean"],
    ["latitude 91", { "site.position.lat": 91 }, "$.site.position.lat: must be between -90 and 90"],
    ["empty site name", { "site.name": "" }, "$.site.name: must contain 1-200 characters"],
    ["conditions as an array", { conditions: [] }, "$.conditions: must be an object"],
    ["unknown status", { "conditions.status": "done" }, "$.conditions.status: is not supported"],
    ["air at -81", { "conditions.airTemperatureC": -81 }, "$.conditions.airTemperatureC: must be between -80 and 60"],
    ["plain http attribution", { "conditions.attributionUrl": "http://open-meteo.com/" }, "$.conditions.attributionUrl: must be an https URL"],
    ["unparseable attribution", { "conditions.attributionUrl": "https//x" }, "$.conditions.attributionUrl: must be an https URL"],
    ["ready without provider", { "conditions.provider": null }, "$.conditions: ready conditions require provider and attributionUrl"],
    ["unknown source format", { "provenance.sourceFormat": "csv" }, "$.provenance.sourceFormat: is not supported"],
    ["exporter without name", { "provenance.exporter": { version: "1" } }, "$.provenance.exporter.name: must be a string"],
    ["upper-case file digest", { "provenance.fileSha256": sha.toUpperCase() }, "$.provenance.fileSha256: must be a lowercase SHA-256 hex digest"],
    ["null warnings", { "provenance.warnings": null }, "$.provenance.warnings: must be an array"],
    ["51 warnings", { "provenance.warnings": Array(51).fill("w") }, "$.provenance.warnings: must contain at most 50 items"],
    ["empty warning", { "provenance.warnings": [""] }, "$.provenance.warnings[0]: must contain 1-500 characters"],
    ["unknown section", { "presentation.sectionOrder": ["narrative", "map"] }, "$.presentation.sectionOrder[1]: is not supported"],
    ["repeated section", { "presentation.sectionOrder": ["narrative", "narrative"] }, "$.presentation.sectionOrder: must not contain duplicates"],
    ["sections without narrative", { "presentation.sectionOrder": ["summary"] }, "$.presentation.sectionOrder: must include narrative"],
    ["title missing", { title: removed }, "$.title: must be a string"],
    ["title of 201 characters", { title: "t".repeat(201) }, "$.title: must contain 1-200 characters"],
    ["null recorded summary", { recordedSummary: null }, "$.recordedSummary: must be an object"],
    ["recorded summary without depth", { "recordedSummary.maxDepthM": removed }, "$.recordedSummary.maxDepthM: must be a finite number"],
    ["correction past the entry limit", { "summaryCorrections.durationSeconds": 172_801 }, "$.summaryCorrections.durationSeconds: must be between 1 and 172800"],
    ["correction that differs from the dive", { "summaryCorrections.maxDepthM": 20 }, "$.summaryCorrections.maxDepthM: must match the displayed summary"],
  ])("%s", (_case, changes, message) => {
    const document = Array.isArray(changes) ? changes : withValues(base, changes);
    expect(stored(document)).toBe(failure(message));
  });

  it.each([
    ["29 February 2024 at +14:00", "2024-02-29T10:00:00+14:00"],
    ["milliseconds and Z", "2024-05-01T09:30:00.120Z"],
    ["negative offset", "2024-05-01T09:30:00-09:30"],
  ])("accepts a start %s", (_case, startedAt) => {
    expect(stored(withValue(base, "dive.startedAt", startedAt))).toBe("passes");
  });

  it("accepts oxygen 0.21 with helium 0.79", () => {
    expect(stored(withValue(base, "cylinders.0.gas", { o2Fraction: 0.21, heFraction: 0.79 }))).toBe("passes");
  });

  describe("a dive past the entry limits", () => {
    const long = withValues(base, { "dive.durationSeconds": 200_000, recordedSummary: removed, summaryCorrections: removed });

    it("gains its recorded summary in the stored check", () => {
      expect(checkSidecar(long, "stored").recordedSummary).toEqual({ durationSeconds: 200_000, maxDepthM: 24.5, meanDepthM: 14.2 });
    });

    it("fails the entry check", () => {
      expect(outcome(() => checkSidecar(long, "entry"))).toBe(failure("$.dive.durationSeconds: must be between 1 and 172800"));
    });

    it("keeps a recorded summary it already has", () => {
      const recorded = { durationSeconds: 210_000, maxDepthM: 400 };
      expect(checkSidecar(withValue(long, "recordedSummary", recorded), "stored").recordedSummary).toEqual(recorded);
    });

    it("adds none to a dive within the limits", () => {
      expect(checkSidecar(withValue(base, "recordedSummary", removed), "stored").recordedSummary).toBeUndefined();
    });
  });

  it("refuses profile descriptors adding up to more than 100000 samples", () => {
    const descriptor = { ...base.profiles[0]!, sampleCount: 60_000 };
    const document = withValue(base, "profiles", [descriptor, { ...descriptor, id: "p2" }]);
    expect(stored(document)).toBe(failure("$.profiles: combined sampleCount exceeds 100000 for one revision"));
  });

  it("refuses a document whose canonical text passes 131072 bytes", () => {
    const cylinders = Array.from({ length: 32 }, (_, i) => ({ id: `c${String(i).padStart(63, "0")}`, gas: { o2Fraction: 0.21, heFraction: 0 } }));
    const channels = ["elapsedSeconds", "depthM", ...cylinders.map((c) => `pressureBar:${c.id}`)];
    const profiles = Array.from({ length: 32 }, (_, i) => ({ ...base.profiles[0]!, id: `p${i}`, channels }));
    const document = withValues(base, { cylinders, profiles, primaryProfileId: null,
      gear: Array(100).fill({ kind: "k".repeat(64), spec: "s".repeat(240) }), "provenance.warnings": Array(50).fill("w".repeat(500)) });
    expect(stored(document)).toBe(failure("$: canonical sidecar exceeds 131072 bytes"));
  });
});
