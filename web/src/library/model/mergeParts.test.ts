// @vitest-environment node
import { describe, expect, it } from "vitest";
import { conditionsRank, mergeConditions, mergeDescriptors, mergeGear, mergeSite } from "./mergeParts";
import type { Conditions, ProfileDescriptor, Site } from "./types";

describe("mergeGear", () => {
  it.each([
    ["same item in other letters and spacing is replaced, keeping a spec the incoming lacks",
      [{ kind: "Computer", maker: "Abyss  One", spec: "fw 3" }], [{ kind: " computer", maker: "abyss one" }],
      [{ kind: " computer", maker: "abyss one", spec: "fw 3" }]],
    ["an incoming spec wins", [{ kind: "Fins", spec: "short" }], [{ kind: "fins", spec: "long" }], [{ kind: "fins", spec: "long" }]],
    ["an empty model counts as none", [{ kind: "Mask", model: "" }], [{ kind: "Mask" }], [{ kind: "Mask", model: "" }]],
    ["another model is appended", [{ kind: "Fins", model: "A" }], [{ kind: "Fins", model: "B" }], [{ kind: "Fins", model: "A" }, { kind: "Fins", model: "B" }]],
  ])("%s", (_case, existing, incoming, merged) => {
    expect(mergeGear(existing, incoming)).toEqual(merged);
  });
});

describe("mergeDescriptors", () => {
  const descriptor = (id: string, sampleCount: number, channels = ["elapsedSeconds", "depthM"]) =>
    ({ id, asset: `a-${id}-${sampleCount}`, sampleCount, channels, summary: { durationSeconds: 1, maxDepthM: 1, meanDepthM: 1 } }) as ProfileDescriptor;

  it("replaces a descriptor only by a larger one of the same id and appends new ids", () => {
    const merged = mergeDescriptors([descriptor("p1", 10), descriptor("p2", 10)],
      [descriptor("p1", 20), descriptor("p2", 5, ["elapsedSeconds", "depthM", "temperatureC"]), descriptor("p3", 2)]);
    expect(merged.map((entry) => entry.asset)).toEqual(["a-p1-20", "a-p2-5", "a-p3-2"]);
    expect(mergeDescriptors([descriptor("p1", 10)], [descriptor("p1", 9)])[0]!.asset).toBe("a-p1-10");
  });
});

describe("mergeSite", () => {
  const stored: Site = { name: "Reef", region: "North", position: { lat: 1, lng: 2 }, positionSource: "manual", sharePosition: true };
  it.each([
    ["incoming fields win, a missing region and position fall back", { name: "Reef II", sharePosition: false },
      { name: "Reef II", region: "North", position: { lat: 1, lng: 2 }, positionSource: "manual", sharePosition: true }],
    ["an incoming position wins with its source", { name: "Reef", position: { lat: 3, lng: 4 }, positionSource: "dive-file", sharePosition: false },
      { ...stored, position: { lat: 3, lng: 4 }, positionSource: "dive-file" }],
  ] as [string, Site, Site][])("%s", (_case, incoming, merged) => {
    expect(mergeSite(stored, incoming)).toEqual(merged);
  });

  it("takes the side that exists", () => {
    expect(mergeSite(null, stored)).toBe(stored);
    expect(mergeSite(stored, undefined)).toBe(stored);
    expect(mergeSite(null, undefined)).toBeNull();
  });
});

describe("mergeConditions", () => {
  const pending: Conditions = { status: "pending", provider: "open-meteo", fetchedAt: "2024-05-02T10:00:00Z" };
  const ready: Conditions = { status: "ready", provider: "open-meteo", attributionUrl: "https://open-meteo.com/", airTemperatureC: 20, windSpeedMS: null };

  it("lets the better-ranked side win and fills its gaps from the other", () => {
    expect(mergeConditions(ready, pending)).toEqual({ ...pending, ...ready, windSpeedMS: undefined, fetchedAt: "2024-05-02T10:00:00Z" });
    expect(mergeConditions(pending, ready)).toEqual({ ...pending, status: "ready", attributionUrl: "https://open-meteo.com/", airTemperatureC: 20 });
  });

  it("keeps the stored conditions on an equal rank", () => {
    const copy = { ...pending };
    expect(mergeConditions(pending, copy)).toEqual(pending);
    expect(conditionsRank(pending)).toBe(`2:03:2024-05-02T10:00:00Z:{"fetchedAt":"2024-05-02T10:00:00Z","provider":"open-meteo","status":"pending"}`);
  });
});
