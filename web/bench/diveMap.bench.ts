// Speed of the dive map on 2,000 located dives around 40 sites of the world (fixed seed): building the
// cluster index, which happens once per snapshot, and the markers of the fitted view with their icons,
// which happens after every move and zoom. Goals (medians): 16 ms, so that adopting a snapshot costs at
// most a frame, and 4 ms, so that a pan keeps most of its frame for paint.

import L from "leaflet";
import { bench, describe } from "vitest";
import { seeded } from "./seeded";
import { diveMarkerIcon } from "../src/map/markerIcon";
import { buildIndex, markersInView } from "../src/library/diveMap/clusters";
import { locatedDives } from "../src/library/diveMap/located";
import type { DiveRecord } from "../src/library/model";
import { fileDive, shaA } from "../src/library/model/fixtures/dives";

const next = seeded(30);
const sites = Array.from({ length: 40 }, () => ({ lat: next() * 120 - 60, lng: next() * 360 - 180 }));
const template = fileDive(shaA);
const records: DiveRecord[] = Array.from({ length: 2000 }, (_, i) => {
  const site = sites[Math.floor(next() * sites.length)]!;
  const position = { lat: site.lat + (next() - 0.5) * 0.2, lng: site.lng + (next() - 0.5) * 0.2 };
  return {
    ...template, id: `dive-${i}`,
    sidecar: { ...template.sidecar, site: { name: "Site", position, positionSource: "manual", sharePosition: false } },
  };
});

// The fitted view of a 1,400 × 420 pixel map, as the journal shows it.
const canvas = document.createElement("div");
Object.defineProperties(canvas, { clientWidth: { value: 1400 }, clientHeight: { value: 420 } });
document.body.append(canvas);
const map = L.map(canvas, { minZoom: 2, maxZoom: 18 });
const located = locatedDives(records).located;
map.fitBounds(L.latLngBounds(located.map((dive) => [dive.position.lat, dive.position.lng])), { padding: [45, 45], maxZoom: 11 });
const bounds = map.getBounds();
const view: [number, number, number, number] = [bounds.getWest(), bounds.getSouth(), bounds.getEast(), bounds.getNorth()];
const zoom = map.getZoom();
const index = buildIndex(located);

describe("dive map", () => {
  bench("dive map: index 2000 dives", () => {
    buildIndex(locatedDives(records).located);
  });

  bench("dive map: markers of one view", () => {
    for (const marker of markersInView(index, view, zoom)) diveMarkerIcon(marker.count);
  });
});
