import { describe, expect, it } from "vitest";
import { dive } from "./dives.testing";
import { coverageLine, depthLabels, diveStatistics, periodChoices, statisticsSelection } from "./diveStatistics";

const today = "2021-06-15";
const keys = (buckets: { key: string; records: unknown[] }[]) => buckets.map((bucket) => [bucket.key, bucket.records.length]);

describe("diveStatistics periods and activity", () => {
  it("fills every year between the oldest and newest under all time", () => {
    const summary = diveStatistics([dive({ date: "2019-03-02" }), dive({ date: "2021-07-09" }), dive({ date: "2021-01-01" })], "all", today);
    expect(keys(summary.activity)).toEqual([["2019", 1], ["2020", 0], ["2021", 2]]);
    expect(summary.years).toEqual([2021, 2019]);
    expect(summary.busiest?.key).toBe("2021");
  });

  it("takes the newest dated year when no period is chosen, else the current year", () => {
    expect(diveStatistics([dive({ date: "2019-03-02" })], null, today).period).toBe(2019);
    expect(diveStatistics([dive({ date: "0000-01-01" }), dive({ date: "2021-02-30" })], null, today).period).toBe(2021);
  });

  it("gives a year twelve months, marking those after the current month as future", () => {
    const summary = diveStatistics([dive({ date: "2021-03-02" })], 2021, today);
    expect(summary.activity.map((bucket) => bucket.key)).toEqual(Array.from({ length: 12 }, (_, i) => `2021-${String(i + 1).padStart(2, "0")}`));
    expect(summary.activity.filter((bucket) => bucket.future).map((bucket) => bucket.key)[0]).toBe("2021-07");
    expect(summary.activity[0]!.label).toBe(new Date(Date.UTC(2021, 0, 1, 12)).toLocaleString(undefined, { month: "short", timeZone: "UTC" }));
  });

  it("counts dives without a valid date under all time but in no column, and orders by date then id", () => {
    const undated = dive({ date: "0000-05-05" });
    const older = dive({ date: "2020-01-01" });
    const newer = dive({ date: "2021-01-01" });
    const summary = diveStatistics([undated, older, newer], "all", today);
    expect(summary.records.map((record) => record.id)).toEqual([newer.id, older.id, undated.id]);
    expect(summary.dateCount).toBe(2);
    expect(diveStatistics([undated], "all", today).busiest).toBeNull();
  });
});

describe("diveStatistics measurements", () => {
  it.each([
    [0, "0"], [9.99, "0"], [10.0, "1"], [29.9, "2"], [39.99, "3"], [40, "4"], [55, "4"],
  ])("puts a %s m dive in depth bucket %s", (depth, key) => {
    const summary = diveStatistics([dive({ depth })], 2021, today);
    expect(summary.depths.find((bucket) => bucket.records.length === 1)?.key).toBe(key);
  });

  it.each([[Number.NaN], [Number.POSITIVE_INFINITY], [-1]])("counts a depth of %s in no bucket and not in depthCount", (depth) => {
    const summary = diveStatistics([dive({ depth }), dive({ depth: 20 })], 2021, today);
    expect(summary.depthCount).toBe(1);
    expect(summary.depths.flatMap((bucket) => bucket.records)).toHaveLength(1);
    expect(summary.averageMaxDepth).toBe(20);
  });

  it("sums only durations above zero and averages them", () => {
    const summary = diveStatistics([dive({ seconds: 3600 }), dive({ seconds: 1800 }), dive({ seconds: 0 }), dive({ seconds: Number.NaN })], 2021, today);
    expect([summary.seconds, summary.durationCount, summary.averageMinutes]).toEqual([5400, 2, 45]);
    expect(diveStatistics([dive({ seconds: 0 })], 2021, today).averageMinutes).toBeNull();
  });

  it("widens the temperature range over valid readings only", () => {
    const summary = diveStatistics([
      dive({ water: { min: 24, max: 26 } }), dive({ water: { min: 21, max: 23 } }), dive({ water: { min: 30, max: 20 } }),
      dive({ water: { min: Number.NaN, max: 40 } }), dive(),
    ], 2021, today);
    expect(summary.temperature).toEqual({ min: 21, max: 26, count: 2 });
    expect(diveStatistics([dive()], 2021, today).temperature).toBeNull();
  });

  it("labels the depth buckets in the diver's unit", () => {
    expect(depthLabels("metric")).toEqual(["0–<10 m", "10–<20 m", "20–<30 m", "30–<40 m", "40+ m"]);
    expect(depthLabels("imperial")[0]).toBe("0–<32.8 ft");
    expect(depthLabels("imperial")[4]).toBe("131.2+ ft");
  });
});

describe("diveStatistics sites and modes", () => {
  it("treats case and runs of white space as one site, spelled as first seen", () => {
    const summary = diveStatistics([
      dive({ date: "2021-02-01", site: "Blue Hole", region: "Dahab" }), dive({ date: "2021-01-01", site: "blue  hole ", region: "dahab" }),
      dive({ site: "Blue Hole" }),
    ], 2021, today);
    expect(summary.places.map((bucket) => [bucket.label, bucket.records.length])).toEqual([["Blue Hole · Dahab", 2], ["Blue Hole", 1]]);
    expect(summary.siteCount).toBe(2);
  });

  it("keeps five sites, folds the rest into other and adds the dives without a site; neither counts as a site", () => {
    const names = ["A", "B", "C", "D", "E", "F", "G"];
    const records = names.flatMap((name, index) => Array.from({ length: index < 5 ? 2 : 1 }, () => dive({ site: name })));
    records.push(dive(), dive({ site: "   " }));
    const summary = diveStatistics(records, 2021, today);
    expect(summary.places.map((bucket) => [bucket.key === "other" || bucket.key === "missing" ? bucket.key : bucket.label, bucket.records.length]))
      .toEqual([["A", 2], ["B", 2], ["C", 2], ["D", 2], ["E", 2], ["other", 2], ["missing", 2]]);
    expect(summary.siteCount).toBe(7);
    expect(summary.siteCoverage).toBe(12);
  });

  it("orders modes by count, then label", () => {
    const summary = diveStatistics([dive({ mode: "gauge" }), dive({ mode: "ccr" }), dive({ mode: "freedive" }), dive({ mode: "freedive" })], 2021, today);
    expect(summary.modes.map((bucket) => bucket.label)).toEqual(["Freediving", "Gauge", "Rebreather (CCR)"]);
  });
});

describe("statisticsSelection, period menu and coverage", () => {
  const records = [dive({ date: "2019-04-04", site: "Reef" }), dive({ date: "2021-03-03" })];

  it("finds the selected bucket and drops one whose key vanished with the period", () => {
    const all = diveStatistics(records, "all", today);
    expect(statisticsSelection(all, { kind: "activity", key: "2019" })?.records).toHaveLength(1);
    expect(statisticsSelection(diveStatistics(records, 2021, today), { kind: "activity", key: "2019" })).toBeNull();
    expect(statisticsSelection(all, { kind: "place", key: "missing" })?.records).toHaveLength(1);
    expect(statisticsSelection(all, null)).toBeNull();
  });

  it("offers all time, then the current, dated and chosen years, newest first", () => {
    expect(periodChoices(diveStatistics(records, 2015, today), today)).toEqual(["all", 2021, 2019, 2015]);
  });

  it("writes the coverage line", () => {
    expect(coverageLine(diveStatistics(records, "all", today))).toBe(
      "Data coverage · Dates: 2/2 · Duration: 2/2 · Max depth: 2/2 · Sites: 1/2 · Temperature: 0/2. "
      + "Missing measurements are excluded from averages and ranges.");
  });
});
