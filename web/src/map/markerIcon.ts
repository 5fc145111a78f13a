// The dive markers of every map: a box with the class "dive-map-marker" holding the dive count, centred on
// its position. A single dive gets the small box with an empty count.

import L from "leaflet";

const clusterIcon = (count: number) =>
  L.divIcon({ className: "dive-map-marker", html: `<span>${count}</span>`, iconSize: [40, 40], iconAnchor: [20, 20] });

const singleIcon = L.divIcon({ className: "dive-map-marker single", html: "<span></span>", iconSize: [24, 24], iconAnchor: [12, 12] });

/** The icon of a cluster of `count` dives, or of one dive when count is null. */
export function diveMarkerIcon(count: number | null): L.DivIcon {
  return count === null ? singleIcon : clusterIcon(count);
}
