// @vitest-environment node
// The merge planner: the joins (touching logs, a 2 s gap), the overlap that names both logs, the 48-hour
// bound, and the merged record (every recording kept, the merged profile primary, absorbed ids, the note).

import { describe, expect, it } from "vitest";
import { fileDive, profileOf, shaA, shaB, shaC } from "../library/model/fixtures/dives";
import { primaryProfile, recordingsOf } from "../library/model/recordings";
import type { DiveRecord } from "../library/model/types";
import { planMerge } from "./mergePlan";

/** A log of `seconds` starting at `start`, with three samples. */
const segment = (sha: string, start: string, seconds: number, title: string, number?: number): DiveRecord => {
  const record = fileDive(sha, { startedAt: start, title, profile: profileOf([[0, 0], [seconds / 2, 10], [seconds, 0]]) });
  return number === undefined ? record : { ...record, sidecar: { ...record.sidecar, dive: { ...record.sidecar.dive, number } } };
};

describe("planMerge", () => {
  it("joins logs that touch without surface samples and with one bookmark at the join", () => {
    const a = segment(shaA, "2024-06-01T09:00:00Z", 600, "First");
    const b = segment(shaB, "2024-06-01T09:10:00Z", 600, "Second");
    const profile = primaryProfile(planMerge([b, a]).record)!;
    expect(profile.samples.map((row) => row[0])).toEqual([0, 300, 600, 900, 1200]);
    expect(profile.events).toEqual([{ atSeconds: 600, type: "bookmark" }]);
  });

  it("shows a 2 s gap at the surface two thirds of a second inside each end", () => {
    const a = segment(shaA, "2024-06-01T09:00:00Z", 600, "First");
    const b = segment(shaB, "2024-06-01T09:10:02Z", 600, "Second");
    const plan = planMerge([a, b]);
    const profile = primaryProfile(plan.record)!;
    const times = profile.samples.map((row) => row[0] as number);
    expect(times.slice(3, 5).map((t) => Math.round(t * 1000) / 1000)).toEqual([600.667, 601.333]);
    expect(profile.samples[3]![1]).toBe(0);
    expect(profile.events).toEqual([{ atSeconds: 600, type: "bookmark" }, { atSeconds: 602, type: "bookmark" }]);
    expect(plan.description).toBe("2 logs · 20 min elapsed · 0 min between recordings. Unrecorded intervals are shown at the surface; original recordings are retained.");
  });

  it("keeps every recording, makes the merged profile primary and lists the other logs as absorbed", () => {
    const logs = [segment(shaA, "2024-06-01T09:00:00Z", 600, "A"), segment(shaB, "2024-06-01T09:20:00Z", 600, "B"),
      segment(shaC, "2024-06-01T09:40:00Z", 600, "C")];
    const { record } = planMerge(logs);
    expect(record.id).toBe(logs[0]!.id);
    expect(recordingsOf(record).map((recording) => recording.id)).toContain("merged-profile");
    expect(recordingsOf(record)).toHaveLength(4);
    expect(record.primaryRecordingId).toBe("merged-profile");
    expect(record.absorbedRecordIds).toEqual([logs[1]!.id, logs[2]!.id]);
    expect(record.sidecar.dive.durationSeconds).toBe(3000);
    expect(record.note).toMatch(/^Merged dive: 3 logs · 50 min elapsed · 20 min between recordings\./);
  });

  it("takes the water temperature from the merged profile's coldest and warmest samples, else keeps the entered one", () => {
    const warm = (sha: string, start: string, temperatures: number[]): DiveRecord => {
      const record = segment(sha, start, 600, sha);
      const profile = { ...record.profile!, columns: ["elapsedSeconds", "depthM", "temperatureC"],
        samples: record.profile!.samples.map((row, n) => [...row, temperatures[n]!]) };
      return { ...record, profile, recordings: [{ ...recordingsOf(record)[0]!, profile }] };
    };
    const entered = (record: DiveRecord): DiveRecord =>
      ({ ...record, sidecar: { ...record.sidecar, dive: { ...record.sidecar.dive, waterTemperatureC: { min: 24, max: 25 } } } });
    const measured = planMerge([entered(warm(shaA, "2024-06-01T09:00:00Z", [26, 22.5, 25])), warm(shaB, "2024-06-01T09:20:00Z", [25, 21, 27.5])]);
    expect(measured.record.sidecar.dive.waterTemperatureC).toEqual({ min: 21, max: 27.5 });
    const plain = planMerge([entered(segment(shaA, "2024-06-01T09:00:00Z", 600, "A")), segment(shaB, "2024-06-01T09:20:00Z", 600, "B")]);
    expect(plain.record.sidecar.dive.waterTemperatureC).toEqual({ min: 24, max: 25 });
  });

  it.each([
    ["overlapping logs, naming both and the overlap", [segment(shaA, "2024-06-01T09:00:00Z", 600, "First", 7),
      segment(shaB, "2024-06-01T09:09:00Z", 600, "Second")],
      "Dive #7 ends at 2024-06-01 09:10:00 (UTC+00:00); “Second” starts at 2024-06-01 09:09:00 (UTC+00:00). The profiles overlap by 60 seconds. Check their recorded times; use Combine for alternate recordings of the same dive."],
    ["a span of 48 hours and one second", [segment(shaA, "2024-06-01T09:00:00Z", 600, "A"), segment(shaB, "2024-06-02T09:00:00Z", 600, "B"),
      segment(shaC, "2024-06-03T08:50:01Z", 600, "C")], "A merged dive must fit within 48 hours."],
    ["one log", [segment(shaA, "2024-06-01T09:00:00Z", 600, "A")], "Choose between 2 and 30 distinct logs to merge."],
    ["two stories", [{ ...segment(shaA, "2024-06-01T09:00:00Z", 600, "A"), storyStatus: "draft" as const },
      { ...segment(shaB, "2024-06-01T09:20:00Z", 600, "B"), storyStatus: "published" as const }],
      "These logs have separate stories. Keep them separate."],
  ])("refuses %s", (_case, logs, sentence) => {
    expect(() => planMerge(logs)).toThrow(sentence);
  });

  it("accepts a span of exactly 48 hours", () => {
    const logs = [segment(shaA, "2024-06-01T09:00:00Z", 600, "A"), segment(shaB, "2024-06-03T08:50:00Z", 600, "B")];
    expect(planMerge(logs).record.sidecar.dive.durationSeconds).toBe(172_800);
  });
});
