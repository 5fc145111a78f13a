// Tests of unit conversion and number formatting in both measurement systems.
// The measurement system comes from the stored preferences, as it does on screen.

import { describe, expect, it } from "vitest";
import { freshPreferences } from "./fresh.testing";
import type { Quantity } from "./units";

const imperial = '{"measurements":"imperial"}';

describe("formatting a value for display", () => {
  it.each([
    ["30 m in imperial", imperial, 30, "depth", 1, "98.4 ft"],
    ["0 °C in imperial", imperial, 0, "temperature", 1, "32 °F"],
    ["200 bar in imperial", imperial, 200, "pressure", 1, "2900.8 psi"],
    ["12.04 m in metric, shortest form", undefined, 12.04, "depth", 1, "12 m"],
    ["a missing depth", undefined, null, "depth", 1, "— m"],
    ["a non-finite value", imperial, Number.NaN, "pressure", 1, "— psi"],
    ["a negative temperature", undefined, -0.04, "temperature", 1, "0 °C"],
    ["no decimals", imperial, 18, "depth", 0, "59 ft"],
    ["two decimals", undefined, 1.5, "pressure", 2, "1.5 bar"],
  ] as const)("%s", async (_what, stored, value, quantity, decimals, text) => {
    const { formatWithUnit } = await freshPreferences(stored);
    expect(formatWithUnit(value, quantity, decimals)).toBe(text);
  });

  it('writes "12" and "—" for the bare value', async () => {
    const { formatValue } = await freshPreferences();
    expect([formatValue(12.04, "depth"), formatValue(null, "depth"), formatValue(undefined, "depth")]).toEqual(["12", "—", "—"]);
  });
});

describe("converting typed values", () => {
  const quantities: Quantity[] = ["depth", "temperature", "pressure"];

  it.each(quantities)("%s in imperial reads back as the metric value it shows", async (quantity) => {
    const { toDisplay, fromDisplay } = await freshPreferences(imperial);
    for (const metric of [-2, 0, 1, 37.5, 232]) expect(fromDisplay(toDisplay(metric, quantity), quantity)).toBeCloseTo(metric, 9);
  });

  it("reads typed imperial values with the fixed factors", async () => {
    const { fromDisplay } = await freshPreferences(imperial);
    expect(fromDisplay(100, "depth")).toBeCloseTo(30.48, 12);
    expect(fromDisplay(212, "temperature")).toBeCloseTo(100, 12);
    expect(fromDisplay(14.503773773, "pressure")).toBeCloseTo(1, 12);
  });

  it("passes metric values through unchanged and labels each system", async () => {
    const { toDisplay, fromDisplay, unit } = await freshPreferences();
    expect([toDisplay(30, "depth"), fromDisplay(30, "depth")]).toEqual([30, 30]);
    expect(quantities.map((q) => unit(q))).toEqual(["m", "°C", "bar"]);
    expect(quantities.map((q) => unit(q, "imperial"))).toEqual(["ft", "°F", "psi"]);
  });
});
