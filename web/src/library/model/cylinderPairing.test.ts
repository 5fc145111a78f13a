// @vitest-environment node
import { describe, expect, it } from "vitest";
import { pairCylinders, remapProfileCylinders } from "./cylinderPairing";
import type { Cylinder, DiveRecord, ProfileDocument } from "./types";

const nitrox = { o2Fraction: 0.32, heFraction: 0 };
const air = { o2Fraction: 0.21, heFraction: 0 };
const cylinder = (id: string, fields: Partial<Cylinder> = {}): Cylinder => ({ id, gas: nitrox, ...fields });
const record = (cylinders: Cylinder[], fields: Partial<DiveRecord> = {}) =>
  ({ id: "d", importKey: "k", sidecar: { cylinders }, ...fields }) as unknown as DiveRecord;
const pair = (existing: Cylinder[], incoming: Cylinder[], fields: Partial<DiveRecord> = {}) =>
  pairCylinders(record(existing), record(incoming, fields));

describe("pairCylinders", () => {
  it.each([
    ["12 l and 11.5 l of one nitrox (8 + 6)", [cylinder("c1", { volumeL: 12 })], [cylinder("c1", { volumeL: 11.5 })],
      [cylinder("c1", { volumeL: 11.5 })], { c1: "c1" }],
    ["12 l against 10 l, appended under c1-2", [cylinder("c1", { volumeL: 12 })], [cylinder("c1", { volumeL: 10 })],
      [cylinder("c1", { volumeL: 12 }), cylinder("c1-2", { volumeL: 10 })], { c1: "c1-2" }],
    ["different gases never pair, even by id", [cylinder("c1")], [cylinder("c1", { gas: { o2Fraction: 0.5, heFraction: 0 } })],
      [cylinder("c1"), cylinder("c1-2", { gas: { o2Fraction: 0.5, heFraction: 0 } })], { c1: "c1-2" }],
    ["an unspecified cylinder takes the free one at its position", [cylinder("a", { gas: air, volumeL: 12 }), cylinder("b", { gas: air, volumeL: 12 })],
      [cylinder("x", { volumeL: 12 }), cylinder("y", { gas: air })],
      [cylinder("a", { volumeL: 12 }), cylinder("b", { gas: air, volumeL: 12 })], { x: "a", y: "b" }],
    ["the same id pairs when nothing rules it out", [cylinder("c1", { gas: air, startPressureBar: 200 })], [cylinder("c1", { gas: air, volumeL: 15 })],
      [cylinder("c1", { gas: air, volumeL: 15, startPressureBar: 200 })], { c1: "c1" }],
    ["the higher score wins over the earlier pair", [cylinder("a", { volumeL: 12 }), cylinder("b", { volumeL: 12, workingPressureBar: 232 })],
      [cylinder("x", { volumeL: 12, workingPressureBar: 230 })],
      [cylinder("a", { volumeL: 12 }), cylinder("b", { volumeL: 12, workingPressureBar: 230 })], { x: "b" }],
    ["stored pressures stay where the incoming copy has none", [cylinder("c1", { volumeL: 12, startPressureBar: 200, endPressureBar: 50 })],
      [cylinder("c1", { volumeL: 12, startPressureBar: 210 })],
      [cylinder("c1", { volumeL: 12, startPressureBar: 210, endPressureBar: 50 })], { c1: "c1" }],
  ])("%s", (_case, existing, incoming, cylinders, map) => {
    const pairing = pair(existing, incoming);
    expect(pairing.cylinders).toEqual(cylinders);
    expect(Object.fromEntries(pairing.cylinderMap)).toEqual(map);
  });

  it("drops the 33rd cylinder silently", () => {
    const existing = Array.from({ length: 32 }, (_, i) => cylinder(`c${i}`, { gas: { o2Fraction: 0.22 + i * 0.02, heFraction: 0 } }));
    const pairing = pair(existing, [cylinder("extra", { gas: { o2Fraction: 0.99, heFraction: 0 } })]);
    expect(pairing.cylinders).toEqual(existing);
    expect(pairing.cylinderMap.size).toBe(0);
  });

  it("keeps a suffixed id within the 64-character id rule", () => {
    const long = "c".repeat(64);
    const pairing = pair([cylinder(long, { volumeL: 12 })], [cylinder(long, { volumeL: 10 })]);
    expect(pairing.cylinders[1]!.id).toBe(`${"c".repeat(62)}-2`);
  });

  it("lists explicit gases: the stored list, then every merged cylinder whose incoming gas was stated", () => {
    const existing = record([cylinder("a", { gas: air }), cylinder("b", { gas: air, volumeL: 12 })], { explicitGasCylinderIds: ["a"] });
    const incoming = record([cylinder("x", { volumeL: 12 })]);
    const pairing = pairCylinders(existing, incoming);
    expect(pairing.explicitGasCylinderIds).toEqual(["a", "b"]);
    expect(pair([cylinder("a", { gas: air })], [cylinder("a", { gas: air })]).explicitGasCylinderIds).toEqual([]);
  });
});

describe("remapProfileCylinders", () => {
  const profile: ProfileDocument = {
    schemaVersion: 1,
    columns: ["elapsedSeconds", "depthM", "pressureBar:x", "pressureBar:gone", "temperatureC"],
    samples: [[0, 0, 200, 180, 20], [60, 10, 190, 170, 19]],
    events: [{ atSeconds: 0, type: "gas-change", cylinderId: "gone" }, { atSeconds: 10, type: "gas-change", cylinderId: "x" }, { atSeconds: 20, type: "bookmark" }],
  };

  it("renames mapped pressure columns and events and drops unmapped ones with their values", () => {
    expect(remapProfileCylinders(profile, new Map([["x", "c1"]]))).toEqual({
      schemaVersion: 1,
      columns: ["elapsedSeconds", "depthM", "pressureBar:c1", "temperatureC"],
      samples: [[0, 0, 200, 20], [60, 10, 190, 19]],
      events: [{ atSeconds: 10, type: "gas-change", cylinderId: "c1" }, { atSeconds: 20, type: "bookmark" }],
    });
    expect(remapProfileCylinders(null, new Map())).toBeNull();
  });
});
