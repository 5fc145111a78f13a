// @vitest-environment node
import { describe, expect, it } from "vitest";
import { canonicalJson } from "./canonical";
import { outcome } from "./fixtures/edit";
import fusionByTime from "./fixtures/merge/fusion-by-time.json";
import gapFilling from "./fixtures/merge/gap-filling.json";
import { mergeReimportedDive } from "./mergeReimportedDive";
import { validateRecord } from "./record";
import type { DiveRecord, ProfileDocument, Recording } from "./types";
import { valuesEqual } from "./valuesEqual";

interface Golden { existing: unknown; incoming: unknown; expected: unknown }
const goldens = { "fusion-by-time": fusionByTime, "gap-filling": gapFilling } as unknown as Record<string, Golden>;
const records = (golden: Golden) => [golden.existing, golden.incoming] as [DiveRecord, DiveRecord];

/** What a change means to the import planner: the record without import times and file digests. */
function comparable(record: DiveRecord): unknown {
  const { importedAt: _at, fileSha256: _sha, ...provenance } = record.sidecar.provenance ?? { sourceFormat: "manual" };
  return {
    sidecar: { ...record.sidecar, provenance: record.sidecar.provenance ? provenance : record.sidecar.provenance },
    recordings: record.recordings, note: record.note, sourceStartedAtLocal: record.sourceStartedAtLocal,
    sourceTimestampOffsetKnown: record.sourceTimestampOffsetKnown, explicitGasCylinderIds: record.explicitGasCylinderIds,
    manualFields: record.manualFields, sourceIdentity: record.sourceIdentity, annotations: record.annotations,
    importedLogbookNumber: record.importedLogbookNumber,
  };
}

describe("mergeReimportedDive on golden records", () => {
  it.each(Object.entries(goldens))("%s merges into the expected record, which is valid", (_name, golden) => {
    const merged = mergeReimportedDive(...records(golden));
    expect(canonicalJson(merged)).toBe(canonicalJson(golden.expected));
    expect(outcome(() => validateRecord(merged))).toBe("passes");
  });

  it.each(Object.entries(goldens))("%s imported again changes nothing a duplicate check compares", (_name, golden) => {
    const [existing, incoming] = records(golden);
    const merged = mergeReimportedDive(existing, incoming);
    expect(valuesEqual(comparable(mergeReimportedDive(merged, incoming)), comparable(merged))).toBe(true);
  });

  it("fuses by time, keeps the manual title and takes the measured temperature range", () => {
    const [existing, incoming] = records(fusionByTime as unknown as Golden);
    const merged = mergeReimportedDive(existing, incoming);
    expect(merged.profile?.samples).toEqual([[0, 0, 20], [30, 5, 19], [60, 10, 18]]);
    expect(merged.sidecar.title).toBe("My title");
    expect(merged.manualFields).toEqual(["title"]);
    expect(merged.sidecar.dive.waterTemperatureC).toEqual({ min: 18, max: 20 });
    expect(merged).toMatchObject({ id: existing.id, importKey: existing.importKey, mediaCount: 2, storyStatus: "draft" });
    expect(existing.profile?.samples).toHaveLength(2);
  });

  it("fills the richer copy's gaps from the other, one row per distinct time", () => {
    const merged = mergeReimportedDive(...records(gapFilling as unknown as Golden));
    expect(merged.profile?.columns).toEqual(["elapsedSeconds", "depthM", "temperatureC", "pressureBar:t1"]);
    expect(merged.profile?.samples).toEqual([[0, 0, 23, 200], [10, 6, 22, 180], [20, 12, 20, 151], [30, 6, 21, 120], [40, 0, 22, 99]]);
    expect(merged.profile?.events).toHaveLength(3);
  });
});

const line = (depth: number, extra: Partial<ProfileDocument> = {}): ProfileDocument =>
  ({ schemaVersion: 1, columns: ["elapsedSeconds", "depthM"], samples: [[0, 0], [60, depth]], events: [], ...extra });
const recording = (id: string, sourceKey: string, profile: ProfileDocument | null, source: Recording["source"] = "file"): Recording =>
  ({ id, sourceKey, source, importedAt: "2024-05-03T08:00:00.000Z", profile });
const dive = (importKey: string, fields: Partial<DiveRecord> = {}): DiveRecord => ({
  id: importKey, importKey, importedAt: "2024-05-03T08:00:00.000Z",
  sidecar: {
    schemaVersion: 1, title: "Dive", dive: { startedAt: "2024-05-01T09:30:00Z", durationSeconds: 60, mode: "open-circuit", maxDepthM: 10 },
    cylinders: [], gear: [], profiles: [], provenance: { sourceFormat: "uddf-3.2" },
  },
  profile: line(10),
  ...fields,
});
const withRecordings = (record: DiveRecord, recordings: Recording[]): DiveRecord =>
  ({ ...record, recordings, primaryRecordingId: recordings[0]?.id, profile: recordings[0]?.profile ?? null });

describe("mergeReimportedDive", () => {
  it("keeps a device recording beside the stored one instead of fusing them", () => {
    const existing = withRecordings(dive("file:1"), [recording("file-1", "file:1", line(10))]);
    const incoming = withRecordings(dive("device:x:1"), [recording("device-x-1", "device:x:1", line(10.4), "device")]);
    const merged = mergeReimportedDive(existing, incoming);
    expect(merged.recordings?.map((entry) => [entry.id, entry.profile?.samples[1]])).toEqual([["file-1", [60, 10]], ["device-x-1", [60, 10.4]]]);
    expect(merged.primaryRecordingId).toBe("file-1");
  });

  it("lets an incoming manual start bring its local start and offset flag", () => {
    const existing = dive("k1", { sourceStartedAtLocal: "2024-05-01T11:30:00", sourceTimestampOffsetKnown: true });
    const incoming = dive("k2", {
      manualFields: ["startedAt"], sourceStartedAtLocal: "2024-05-01T09:45:00", sourceTimestampOffsetKnown: false,
      sidecar: { ...dive("k2").sidecar, dive: { ...dive("k2").sidecar.dive, startedAt: "2024-05-01T09:45:00Z" } },
    });
    const merged = mergeReimportedDive(existing, incoming);
    expect(merged).toMatchObject({ sourceStartedAtLocal: "2024-05-01T09:45:00", sourceTimestampOffsetKnown: false, manualFields: ["startedAt"] });
    expect(merged.sidecar.dive.startedAt).toBe("2024-05-01T09:45:00Z");
  });

  it("keeps the stored start when only the stored source stated its offset", () => {
    const existing = dive("k1", { sourceStartedAtLocal: "2024-05-01T11:30:00", sourceTimestampOffsetKnown: true });
    const incoming = dive("k2", { sourceTimestampOffsetKnown: false, sidecar: { ...dive("k2").sidecar, dive: { ...dive("k2").sidecar.dive, startedAt: "2024-05-01T11:30:00Z" } } });
    const merged = mergeReimportedDive(existing, incoming);
    expect(merged).toMatchObject({ sourceStartedAtLocal: "2024-05-01T11:30:00", sourceTimestampOffsetKnown: true });
    expect(merged.sidecar.dive.startedAt).toBe("2024-05-01T09:30:00Z");
  });

  describe("buddies from a UDDF 3.2 file", () => {
    const buddy = (name: string) => ({ kind: "name" as const, name });
    const existing = dive("k1", { annotations: { tags: ["reef"], buddies: [buddy("Anna")] } });

    it.each([
      ["a buddy differing only in case adds nothing", [buddy("ANNA")], ["Anna"]],
      ["a new buddy is appended", [buddy("anna"), buddy("Ben")], ["Anna", "Ben"]],
    ])("%s", (_case, buddies, names) => {
      const merged = mergeReimportedDive(existing, dive("k2", { annotations: { tags: ["wreck"], buddies } }));
      expect(merged.annotations).toEqual({ tags: ["reef"], buddies: names.map(buddy) });
    });

    it.each([
      ["a synced copy", { sync: { siteId: "s" } }],
      ["another format", { sidecar: { ...dive("k2").sidecar, provenance: { sourceFormat: "subsurface-xml" as const } } }],
    ])("adds none from %s", (_case, fields) => {
      const merged = mergeReimportedDive(existing, dive("k2", { annotations: { tags: [], buddies: [buddy("Ben")] }, ...fields }));
      expect(merged.annotations?.buddies).toEqual([buddy("Anna")]);
    });

    it("adds none when the diver edited the buddy list", () => {
      const merged = mergeReimportedDive({ ...existing, manualFields: ["buddies"] }, dive("k2", { annotations: { tags: [], buddies: [buddy("Ben")] } }));
      expect(merged.annotations?.buddies).toEqual([buddy("Anna")]);
    });

    it("refuses a 31st buddy", () => {
      const full = dive("k1", { annotations: { tags: [], buddies: Array.from({ length: 30 }, (_, i) => buddy(`B${i}`)) } });
      expect(outcome(() => mergeReimportedDive(full, dive("k2", { annotations: { tags: [], buddies: [buddy("New")] } }))))
        .toBe("Error: This import would exceed 30 dive buddies. Review the buddy list before importing.");
    });
  });

  describe("recordings kept side by side", () => {
    const pressures = (columns: string[], rows: (number | null)[][]): ProfileDocument => ({ schemaVersion: 1, columns, samples: rows, events: [] });
    const cylinders = [{ id: "c1", gas: { o2Fraction: 0.32, heFraction: 0 } }, { id: "c2", gas: { o2Fraction: 0.5, heFraction: 0 } }];
    const device = (importKey: string, profile: ProfileDocument, version?: string) => withRecordings(dive(importKey, {
      sidecar: { ...dive(importKey).sidecar, cylinders, provenance: { sourceFormat: "device-native", ...(version ? { exporter: { name: "Desktop", version } } : {}) } },
    }), [recording("device-x-1", "device:x:1", profile, "device")]);
    const stored = pressures(["elapsedSeconds", "depthM", "pressureBar:c1"], [[0, 0, 200], [60, 10, 150]]);
    const complete = pressures(["elapsedSeconds", "depthM", "pressureBar:c1", "pressureBar:c2"], [[0, 0, 200, 180], [60, 10, 150, 170]]);

    it("replaces a profile by its pressure-complete form from the pressure exporter", () => {
      const merged = mergeReimportedDive(device("device:x:1", stored), device("device:x:1", complete, "desktop-pressure-v2"));
      expect(merged.recordings?.find((entry) => entry.id === "device-x-1")?.profile?.columns).toEqual(complete.columns);
    });

    it("keeps the stored profile when another exporter sent the pressures", () => {
      const merged = mergeReimportedDive(device("device:x:1", stored), device("device:x:1", complete, "1.0"));
      expect(merged.recordings?.[0]?.profile).toEqual(stored);
    });

    it("appends oxygen channels that agree on every stored value", () => {
      const withOxygen = pressures(["elapsedSeconds", "depthM", "pressureBar:c1", "ppo2Bar"], [[0, 0, 200, 0.3], [60, 10, 150, 1.2]]);
      const merged = mergeReimportedDive(device("device:x:1", stored), device("device:x:1", withOxygen));
      expect(merged.recordings?.[0]?.profile?.columns).toEqual(withOxygen.columns);
      const disagreeing = pressures(withOxygen.columns, [[0, 0, 201, 0.3], [60, 10, 150, 1.2]]);
      expect(mergeReimportedDive(device("device:x:1", stored), device("device:x:1", disagreeing)).recordings?.[0]?.profile).toEqual(stored);
    });

    it("refuses to lose the original recording beside 32 others", () => {
      const others = Array.from({ length: 31 }, (_, i) => recording(`device-y-${i}`, `device:y:${i}`, line(10), "device"));
      const existing = { ...withRecordings(dive("device:x:1"), [recording("device-x-1", "device:x:1", line(10), "device"), ...others]), identityRecordingId: "device-x-1" };
      const richer = line(10, { columns: ["elapsedSeconds", "depthM", "ppo2Bar"], samples: [[0, 0, 0.3], [60, 10, 1.1]] });
      const incoming = withRecordings(dive("device:x:1"), [recording("device-x-1", "device:x:1", richer, "device")]);
      expect(outcome(() => mergeReimportedDive(existing, incoming)))
        .toBe("Error: This dive already has 32 recordings. Its original recording must be kept before importing another.");
    });
  });

  it("throws the record model's error when the fused profile cannot pass even at two samples", () => {
    const broken = line(10, { columns: ["elapsedSeconds", "depthM", "temperatureC"], samples: [[0, 0, 80], [30, 5, 80], [60, 10, 80]] });
    expect(outcome(() => mergeReimportedDive(dive("k1"), dive("k2", { profile: broken }))))
      .toMatch(/^DiveValidationError: \$\.samples\[0\]\[2\]: must be between -5 and 50$/);
  });
});
