// The chart's text rules: every label readable on its look's panel, and a value axis wide enough for its
// longest label in either measurement system.

import { afterEach, describe, expect, it } from "vitest";
import { defaultPreferences, save } from "../../preferences/preferences";
import type { ProfileDocument } from "../model";
import { chartFontSize, chartPanels, contrastRatio, labelWidth, minimumTextContrast, readableFill } from "./chartText";
import { type Look, profileLayers } from "./layers";
import { layoutChart, minimumPlotLeft } from "./layout";

const looks: Look[] = ["dark", "light"];

describe("contrast", () => {
  it.each([
    ["#000000", "#ffffff", 21], ["#ffffff", "#ffffff", 1], ["#767676", "#ffffff", 4.54],
  ])("%s on %s is %d:1", (a, b, ratio) => {
    expect(contrastRatio(a, b)).toBeCloseTo(ratio, 2);
    expect(contrastRatio(b, a)).toBeCloseTo(ratio, 2);
  });

  it.each(looks)("the %s look's text colour is readable on its panel", (look) => {
    expect(contrastRatio(chartPanels[look].text, chartPanels[look].background)).toBeGreaterThanOrEqual(minimumTextContrast);
  });

  it("keeps a layer colour for its axis title where it is readable, and falls back to the text colour where not", () => {
    expect(readableFill("#80d1ce", "dark")).toBe("#80d1ce"); // the dark look's depth
    expect(readableFill("#a36a2b", "light")).toBe(chartPanels.light.text); // the light look's cylinder pressure: 4.1:1
    expect(readableFill("#555044", "light")).toBe("#555044");
  });
});

const cylinder: ProfileDocument = {
  schemaVersion: 1,
  columns: ["elapsedSeconds", "depthM", "temperatureC", "pressureBar:c1", "ppo2Bar"],
  samples: [[0, 0, 12, 200, 0.21], [600, 40.2, -1.5, 120, 1.4], [1200, 0, 11, 50, 0.3]],
};

function layoutIn(measurements: "metric" | "imperial", look: Look) {
  save({ ...defaultPreferences, measurements, theme: look });
  return layoutChart(cylinder, profileLayers(cylinder), new Set(), { start: 0, end: 1200 }, 900, look);
}

describe("the value axis", () => {
  afterEach(() => save(defaultPreferences));

  it.each([
    ["2900.8", 3.54], ["450.4", 2.9], ["-3", 1.04], ["0", 0.64],
  ])("measures %s as %d ems", (label, ems) => {
    expect(labelWidth(label)).toBeCloseTo(ems * chartFontSize, 5);
  });

  it("keeps the usual left edge in metric units, where every label fits", () => {
    const layout = layoutIn("metric", "dark");
    expect(layout.axes.find((axis) => axis.title === "CYLINDER C1 / bar")!.values.map((value) => value.label)).toEqual(["0", "100", "200"]);
    expect([layout.plotLeft, layout.valueLabelX]).toEqual([minimumPlotLeft, minimumPlotLeft - 10]);
  });

  it.each(looks)("widens the axis for imperial pressures, so that 2900.8 starts inside the chart (%s look)", (look) => {
    const layout = layoutIn("imperial", look);
    const labels = layout.axes.flatMap((axis) => axis.values.map((value) => value.label));
    expect(labels).toEqual(expect.arrayContaining(["1450.4", "2900.8"]));
    for (const label of labels) expect(layout.valueLabelX - labelWidth(label)).toBeGreaterThanOrEqual(0);
    expect(layout.plotLeft).toBeGreaterThan(minimumPlotLeft);
    // the time axis starts where the plot now starts
    expect(layout.timeGrid[0]!.x).toBe(layout.plotLeft);
    expect(layout.lines.every((line) => line.path.startsWith(`M${layout.plotLeft},`))).toBe(true);
  });
});
