// The dive map's rules: which dives are located, the count line, clusters that never split two dives at
// one place, what a cluster click selects, and the selection's order and labels.

import { describe, expect, it } from "vitest";
import type { DiveRecord } from "../model";
import { fileDive, shaA } from "../model/fixtures/dives";
import { buildIndex, clusterDiveIds, clusterZoom, markersInView, maxClusterZoom } from "./clusters";
import { countLine, locatedDives, locatedPosition, markerTitle, selectionHeading } from "./located";
import { selectedDives, selectionLabel } from "./selection";

function dive(entry: number, position: unknown, fields: { title?: string; site?: string; startedAt?: string } = {}): DiveRecord {
  const record = fileDive(shaA, { entry, startedAt: fields.startedAt ?? `2024-06-0${(entry % 9) + 1}T09:00:00Z`, title: fields.title });
  const site = { name: fields.site ?? "", sharePosition: false, position } as unknown as DiveRecord["sidecar"]["site"];
  return { ...record, sidecar: { ...record.sidecar, site } };
}

describe("located dives", () => {
  it.each([
    ["a numeric position", { lat: 28.57, lng: 34.53 }, true],
    ["the poles and the date line", { lat: -90, lng: 180 }, true],
    ["latitude 91", { lat: 91, lng: 0 }, false],
    ["longitude 181", { lat: 0, lng: 181 }, false],
    ["a text latitude", { lat: "28.5", lng: 34 }, false],
    ["a missing longitude", { lat: 10 }, false],
    ["a non-finite latitude", { lat: Number.NaN, lng: 0 }, false],
    ["no position", null, false],
    ["a list", [28, 34], false],
  ])("%s is on the map: %s", (_what, position, onMap) => expect(locatedPosition(dive(0, position)) !== null).toBe(onMap));

  it("counts the dives without coordinates", () => {
    const records = [dive(0, { lat: 1, lng: 1 }), dive(1, { lat: 91, lng: 1 }), dive(2, null)];
    expect(countLine(locatedDives(records))).toBe("1 dive with a location · 2 without coordinates");
    expect(countLine(locatedDives(records.slice(0, 1)))).toBe("1 dive with a location");
    expect(countLine(locatedDives([]))).toBe("0 dives with a location");
    expect([markerTitle(1), markerTitle(2), selectionHeading(2)]).toEqual(["1 dive — show logs", "2 dives — show logs", "2 dives here"]);
  });
});

/** A position's place on a map of 256-pixel tiles at a zoom, in screen pixels. */
function pixels(lat: number, lng: number, zoom: number): [number, number] {
  const size = 256 * 2 ** zoom;
  const sin = Math.sin((lat * Math.PI) / 180);
  return [((lng + 180) / 360) * size, (0.5 - Math.log((1 + sin) / (1 - sin)) / (4 * Math.PI)) * size];
}

describe("clusters on screen", () => {
  // A reef of dives a few hundred metres apart, as a week's diving at one site leaves them.
  const reef = Array.from({ length: 40 }, (_, k) => dive(k, { lat: 28.5 + (k % 7) * 0.0041, lng: 34.5 + Math.floor(k / 7) * 0.0053 }));

  it.each([10, 12, 13, 14, 15, 16])("keeps the markers at zoom %d a cluster marker's width apart or more, so none overlap", (zoom) => {
    const markers = markersInView(buildIndex(locatedDives(reef).located), [-180, -85, 180, 85], zoom);
    const points = markers.map((marker) => pixels(marker.lat, marker.lng, zoom));
    for (const [i, a] of points.entries()) {
      for (const b of points.slice(i + 1)) expect(Math.hypot(a[0] - b[0], a[1] - b[1])).toBeGreaterThanOrEqual(40);
    }
  });
});

describe("clusters", () => {
  const records = [
    dive(1, { lat: 28.5722, lng: 34.5375 }), dive(2, { lat: 28.5722, lng: 34.5375 }), dive(3, { lat: -16.9, lng: 145.8 }), dive(4, null),
  ];
  const index = buildIndex(locatedDives(records).located);
  const world: [number, number, number, number] = [-180, -85, 180, 85];

  it("keeps two dives at one position one cluster of 2 up to the maximum zoom, and a click takes both", () => {
    for (const zoom of [2, 11, maxClusterZoom]) {
      const markers = markersInView(index, [34, 28, 35, 29], zoom);
      expect(markers).toHaveLength(1);
      const [cluster] = markers;
      expect(cluster!.count).toBe(2);
      if (cluster!.count === null) throw new Error("not a cluster");
      expect(clusterDiveIds(index, cluster!.clusterId).sort()).toEqual([records[0]!.id, records[1]!.id]);
      expect(clusterZoom(index, cluster!.clusterId)).toBeLessThanOrEqual(maxClusterZoom);
    }
  });

  it("gives a single dive its own marker, and the whole world when the view is wider than it", () => {
    const markers = markersInView(index, world, 3);
    expect(markers.map((marker) => marker.count).sort()).toEqual([2, null]);
    const single = markers.find((marker) => marker.count === null);
    expect(single).toMatchObject({ id: records[2]!.id });
    expect([single!.lat, single!.lng].map((value) => value.toFixed(6))).toEqual(["-16.900000", "145.800000"]);
    expect(markersInView(index, [-400, -85, 400, 85], 2.7)).toHaveLength(2);
  });

  it("finds dives across the date line from a view on the next world copy", () => {
    expect(markersInView(index, [500, -20, 510, -10], 5)).toHaveLength(1);
  });

  it("builds an empty index for a library without located dives", () => {
    expect(markersInView(buildIndex([]), world, 2)).toEqual([]);
  });
});

describe("the selection", () => {
  it("lists the chosen dives still in the library, newest start first", () => {
    const records = [
      dive(1, null, { startedAt: "2024-06-01T09:00:00Z" }), dive(2, null, { startedAt: "2024-06-03T09:00:00Z" }),
      dive(3, null, { startedAt: "2024-06-02T09:00:00Z" }),
    ];
    const ids = [records[0]!.id, records[1]!.id, records[2]!.id, "gone"];
    expect(selectedDives(records, ids).map((record) => record.id)).toEqual([records[1]!.id, records[2]!.id, records[0]!.id]);
  });

  it.each([
    ["every part", { title: "North wall", site: "Blue Hole" }, "North wall · Blue Hole · 01/06/2024"],
    ["no site", { title: "North wall" }, "North wall · 01/06/2024"],
    ["no title", { title: " ", site: "Blue Hole" }, "Blue Hole · 01/06/2024"],
  ])("labels a dive with %s", (_what, fields, label) =>
    expect(selectionLabel(dive(1, null, { ...fields, startedAt: "2024-06-01T09:00:00Z" }))).toBe(label));
});
