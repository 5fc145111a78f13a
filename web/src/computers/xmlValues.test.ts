import { describe, expect, it } from "vitest";
import { bar, celsius, diveMode, eventType, fraction, litres, metres, number, seconds, startTime, text } from "./xmlValues";

const node = (value: string) => ({ name: "x", attributes: {}, children: [], text: value });

describe("text and numbers", () => {
  it.each([
    ["  Reef  ", "Reef"], ["   ", undefined], [undefined, undefined],
  ])("text of %j", (value, expected) => expect(text(value)).toBe(expected));

  it("reads an element's text", () => expect(text(node(" a "))).toBe("a"));

  it.each([
    ["12,5 m", 12.5], ["-3.25", -3.25], ["about 7", 7], ["1,234,5", 1.234], ["none", undefined], ["", undefined],
  ])("number of %j", (value, expected) => expect(number(value)).toBe(expected));
});

describe("unit readers", () => {
  it.each([
    ["33 ft", 10.0584], ["10 feet", 3.048], ["18.3 m", 18.3], ["12", 12],
  ])("metres of %j", (value, expected) => expect(metres(value)).toBeCloseTo(expected, 9));

  it.each([
    ["75 F", 23.8889], ["75 °F", 23.8889], ["297.15 K", 24], ["300 kelvin", 26.85], ["297.15", 24], ["24.0 C", 24],
    ["24", 24], ["150 °C", 150],
  ])("celsius of %j", (value, expected) => expect(celsius(value)).toBeCloseTo(expected, 3));

  it.each([
    ["3000 psi", 206.8428], ["20000000", 200], ["20000000 Pa", 200], ["200.0 bar", 200], ["9000", 9000], ["2 mbar", 2],
  ])("bar of %j", (value, expected) => expect(bar(value)).toBeCloseTo(expected, 6));

  it.each([
    ["0.0111", undefined, 11.1], ["11.1 l", undefined, 11.1], ["12 liter", undefined, 12], ["15", undefined, 15],
    ["80 cuft", 207, 10.9437], ["80 ft³", 207, 10.9437], ["80 cuft", undefined, undefined], ["80 cuft", 0, undefined],
  ] as const)("litres of %j at %j bar", (value, working, expected) => {
    const read = litres(value, working);
    if (expected === undefined) expect(read).toBeUndefined();
    else expect(read).toBeCloseTo(expected, 3);
  });

  it.each([
    ["32.0%", 0.21, 0.32], ["0.5", 0.21, 0.5], [undefined, 0.21, 0.21], ["100", 0, 1],
  ] as const)("fraction of %j", (value, fallback, expected) => expect(fraction(value, fallback)).toBeCloseTo(expected, 9));

  it.each([
    ["0:30 min", "minutes", 30], ["2", "minutes", 120], ["2", "seconds", 2], ["1:02:03", "minutes", 3723],
    ["42:00 min", "minutes", 2520], ["1,5 h", "seconds", 5400], ["2 hours", "seconds", 7200], ["1500 ms", "minutes", 2],
    ["3 min", "seconds", 180], ["0:30,6", "minutes", 31], ["-0:10 min", "minutes", -10], ["later", "minutes", undefined],
  ] as const)("seconds of %j with %s by default", (value, unit, expected) => expect(seconds(value, unit)).toBe(expected));
});

describe("start times", () => {
  it.each([
    ["2024-06-01 09:15:00", { startedAt: "2024-06-01T09:15:00Z", local: "2024-06-01T09:15:00", offsetKnown: false }],
    ["2024-06-01T09:15:00+0200", { startedAt: "2024-06-01T07:15:00Z", local: "2024-06-01T09:15:00", offsetKnown: true }],
    ["2024-06-01T09:15:00-03:30", { startedAt: "2024-06-01T12:45:00Z", local: "2024-06-01T09:15:00", offsetKnown: true }],
    ["2024-06-01T09:15:00.250Z", { startedAt: "2024-06-01T09:15:00.250Z", local: "2024-06-01T09:15:00", offsetKnown: true }],
    ["2024-06-01T09:15", { startedAt: "2024-06-01T09:15:00Z", local: undefined, offsetKnown: false }],
    ["2024-02-30T09:15:00", undefined], ["2024-13-01T09:15:00", undefined], ["yesterday", undefined],
    ["2024-06-01T24:00:00Z", undefined],
  ])("%j", (value, expected) => expect(startTime(value)).toEqual(expected));
});

describe("names", () => {
  it.each([
    ["semi-closed", "scr"], ["PSCR", "scr"], ["closed circuit", "ccr"], ["CCR", "ccr"], ["Apnea", "freedive"],
    ["freediving", "freedive"], ["Gauge", "gauge"], ["OC", "open-circuit"], [undefined, "open-circuit"],
  ])("mode %j", (value, expected) => expect(diveMode(value)).toBe(expected));

  it.each([
    ["gaschange", "gas-change"], ["gas_change", "gas-change"], ["Gas switch", "gas-change"], ["bookmark", "bookmark"],
    ["Marker", "bookmark"], ["deco stop", "deco"], ["ascent warning", "alarm"], ["mode-change", "mode-change"],
    ["heading", "unknown"],
  ])("event %j", (value, expected) => expect(eventType(value)).toBe(expected));
});
