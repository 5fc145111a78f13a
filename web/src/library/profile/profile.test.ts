import { describe, expect, it } from "vitest";
import { fileDive, fileRecording, profileOf, shaA, shaB } from "../model/fixtures/dives";
import type { ProfileDocument, Recording } from "../model";
import { recordingChoices } from "./choices";
import { formatClock, formatIdentityStart, formatMinutesSeconds, formatRecordingDuration } from "./format";
import { profileLanes, profileLayers } from "./layers";
import { cursorMarks, layoutChart, panWindow, tenMinuteWindow } from "./layout";
import { nearestSampleIndex, reduceProfileColumn } from "./reduce";

const profile = (columns: string[], samples: (number | null)[][]): ProfileDocument =>
  ({ schemaVersion: 1, columns, samples, events: [] });

describe("texts", () => {
  it.each([
    [formatClock, 59.6, "01:00"], [formatClock, 3725, "62:05"], [formatClock, 0, "00:00"],
    [formatRecordingDuration, 3600, "1h"], [formatRecordingDuration, 61, "1m 1s"], [formatRecordingDuration, 0, "0s"],
    [formatRecordingDuration, 3725.4, "1h 2m 5s"], [formatMinutesSeconds, 125.4, "2 min 5 s"],
  ])("%o(%d) is %s", (format, seconds, text) => expect(format(seconds)).toBe(text));

  it.each([
    [{ startedAt: "2024-06-01T09:00:00+02:00", sourceStartedAtLocal: "2024-06-01T09:00:00", sourceTimestampOffsetKnown: true },
      "01/06/2024 07:00:00 · UTC"],
    [{ startedAt: "2024-06-01T09:00:00Z", sourceStartedAtLocal: "2024-06-01T11:30:00", sourceTimestampOffsetKnown: null },
      "01/06/2024 11:30:00 · timezone not recorded"],
    [{ startedAt: "2024-06-01T23:10:00Z", sourceTimestampOffsetKnown: false }, "01/06/2024 23:10:00 · timezone not recorded"],
  ])("the start line of %o", (identity, line) => expect(formatIdentityStart(identity)).toBe(line));
});

describe("nearest sample and reduction", () => {
  const sparse = profile(["elapsedSeconds", "depthM"], [[0, 0], [8, 5], [12, 6]]);
  it.each([[10, 1], [11, 2], [-5, 0], [4, 0], [99, 2], [8, 1]])("%d s lands on sample %d", (seconds, index) => {
    expect(nearestSampleIndex(sparse, seconds)).toBe(index);
  });

  const long = profile(["elapsedSeconds", "depthM"], Array.from({ length: 10_000 }, (_, i) => [i, 20 + 10 * Math.sin(i / 50)]));

  it("keeps 10,000 samples within the budget, with each bucket's extremes", () => {
    const points = reduceProfileColumn(long, 1, 0, 9_999, 1000);
    expect(points.length).toBeLessThanOrEqual(1000);
    expect(points.length).toBeGreaterThan(500);
    // A bucket of 40 samples keeps its first and last, so both ends of the first bucket are there.
    expect(points.map((point) => point.time)).toContain(39);
    expect(points.map((point) => point.time)).toContain(40);
    const values = points.map((point) => point.value as number);
    expect(Math.max(...values)).toBeCloseTo(30, 3);
    expect(Math.min(...values)).toBeCloseTo(10, 3);
  });

  it("keeps both edges of a gap and the gap itself", () => {
    const gapped = profile(long.columns, long.samples.map(([t, d]) => [t!, t! >= 5000 && t! < 5100 ? null : d!]));
    const times = new Map(reduceProfileColumn(gapped, 1, 0, 9_999).map((point) => [point.time, point.value]));
    expect(times.get(4999)).not.toBeNull();
    expect(times.get(5000)).toBeNull();
    expect(times.get(5100)).not.toBeNull();
    expect([...times.keys()].filter((t) => t > 5000 && t < 5100).every((t) => times.get(t) === null)).toBe(true);
  });

  it("reduces a window with one sample beyond each end", () => {
    const times = reduceProfileColumn(long, 1, 100, 200).map((point) => point.time);
    expect([times[0], times[times.length - 1]]).toEqual([99, 201]);
  });
});

describe("layers and lanes", () => {
  const rich = profile(
    ["elapsedSeconds", "depthM", "decoStopDepthM", "temperatureC", "pressureBar:cylinder-1", "ppo2Bar", "ppo2Bar:2", "setpointBar", "heartRate"],
    [[0, 0, 0, 21.5, 200, 0.21, 0.2, 1.3, 70], [60, 31, 3, 18.2, 180, 1.21, 1.19, 1.3, 80], [120, 2, 0, 19, 120, 0.9, null, 0.7, 75]],
  );

  it("describes each drawn channel and skips the rest", () => {
    expect(profileLayers(rich).map(({ column, group, label, unit, min, max }) => [column, group, label, unit, min, max])).toEqual([
      ["depthM", "depth", "Depth", "m", 0, 35],
      ["decoStopDepthM", "depth", "Deco stop", "m", 0, 5],
      ["temperatureC", "temperatureC", "Temperature", "°C", 17, 23],
      ["pressureBar:cylinder-1", "pressureBar:cylinder-1", "Cylinder 1", "bar", 0, 200],
      ["ppo2Bar", "oxygen", "PPO₂", "bar", 0, 1.5],
      ["ppo2Bar:2", "oxygen", "O₂ cell 2", "bar", 0, 1.5],
      ["setpointBar", "oxygen", "Setpoint", "bar", 0, 1.5],
    ]);
  });

  it("shows no deco layer for an all-zero deco channel, nor a layer for an empty channel", () => {
    const flat = profile(["elapsedSeconds", "depthM", "decoStopDepthM", "temperatureC"], [[0, 1, 0, null], [10, 2, 0, null]]);
    expect(profileLayers(flat).map((layer) => layer.column)).toEqual(["depthM"]);
  });

  it("moves lanes up when depth is hidden and keeps a group's scale when one layer of it is hidden", () => {
    const layers = profileLayers(rich);
    const tops = (hidden: string[]) => profileLanes(layers, new Set(hidden)).map((lane) => [lane.group, lane.top, lane.max]);
    expect(tops([])).toEqual([["depth", 28, 35], ["oxygen", 313, 1.5], ["temperatureC", 478, 23], ["pressureBar:cylinder-1", 587, 200]]);
    expect(tops(["depthM", "decoStopDepthM"])[0]).toEqual(["oxygen", 28, 1.5]);
    expect(tops(["depthM"])[0]).toEqual(["depth", 28, 35]);
  });

  it("lays out height, axes and a line broken at a missing value, and places the cursor without new lines", () => {
    const layers = profileLayers(rich);
    const layout = layoutChart(rich, layers, new Set(), { start: 0, end: 120 }, 900, "light");
    expect(layout.height).toBe(587 + 64 + 55);
    expect(layout.axes.map((axis) => axis.title)).toEqual(["DEPTH / m ↓", "PPO₂ / bar", "TEMPERATURE / °C", "CYLINDER 1 / bar"]);
    expect(layout.timeGrid.map((line) => line.label)).toEqual(["00:00", "00:20", "00:40", "01:00", "01:20", "01:40", "02:00"]);
    expect(layout.lines.find((line) => line.column === "ppo2Bar:2")!.path).toBe("M44,417 L459.5,337.8");
    expect(layout.lines.find((line) => line.column === "setpointBar")!.path).toBe("M44,329 L459.5,329 L459.5,329 L875,329 L875,377");
    const cursor = cursorMarks(layout, rich, 1, "light")!;
    expect(cursor.x).toBe(459.5);
    expect(cursor.dots).toHaveLength(7);
    expect(layoutChart(rich, layers, new Set(layers.map((layer) => layer.column)), { start: 0, end: 120 }, 900, "dark").height).toBe(110);
  });
});

describe("time window", () => {
  it.each([
    [3000, 100, 0], [3000, 1000, 700], [3000, 2900, 2400],
  ])("a dive of %d s with the cursor at %d opens at %d", (duration, cursor, start) => {
    expect(tenMinuteWindow(duration, cursor)).toEqual({ start, end: start + 600 });
  });
  it.each([
    [{ start: 100, end: 700 }, -1, 0], [{ start: 2200, end: 2800 }, 1, 2400], [{ start: 0, end: 600 }, 1, 300],
  ])("panning %o by %d starts at %d", (window, direction, start) => {
    expect(panWindow(window, 3000, direction as -1 | 1)).toEqual({ start, end: start + 600 });
  });
});

describe("recording choices", () => {
  const withDevice = (recording: Recording, model: string): Recording => ({ ...recording, source: "device", device: { id: "d", maker: "M", model } });
  const short = profileOf([[0, 0], [60, 5], [61, 0]]);

  it("labels sources that read alike, the primary, and retained versions", () => {
    const primary = fileRecording(shaA, 0, short);
    const second = fileRecording(shaB, 0, short);
    const retainedOld = { ...fileRecording(shaA, 0, short), id: "old" };
    const device = withDevice({ ...fileRecording(shaB, 1, profileOf([[0, 0], [3600, 0]])), sourceKey: "dev:1" }, "Orca");
    const merged = { ...fileRecording(shaB, 2, short), sourceKey: "merged-segments:x", id: "m" };
    const noProfile = fileRecording(shaB, 3, null);
    const record = fileDive(shaA, { fields: {
      recordings: [retainedOld, primary, second, device, merged, noProfile], primaryRecordingId: primary.id, identityRecordingId: "old",
    } });
    const choices = recordingChoices(record);
    expect(choices.groups.map((group) => [group.name, group.choices.map((choice) => choice.label)])).toEqual([
      ["Current dive", ["Imported file · 1m 1s · Source 1 · Primary"]],
      ["Merged timelines", ["Merged timeline · 1m 1s"]],
      ["Computer recordings", ["Orca · 1h"]],
      ["File imports", ["Imported file · 1m 1s · Source 2"]],
    ]);
    expect(choices.retained.map((choice) => choice.label)).toEqual(["Imported file · 1m 1s · Source 1 · Retained 1 · Original import"]);
  });
});
