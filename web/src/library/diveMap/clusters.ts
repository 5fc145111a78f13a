// The dive map's clustering: one index per set of located dives, the markers of a view, and what a click
// on a cluster selects and zooms to. The index is the supercluster library over its kdbush tree.

import Supercluster, { type AnyProps, type ClusterProperties } from "supercluster";
import type { LocatedDive } from "./located";

export const clusterRadius = 50; // pixels
export const maxClusterZoom = 18; // the map surface's own maximum, so two dives at one place never split
const mapTileSize = 256; // pixels
const minClusterZoom = 2; // the map surface's own minimum: no view ever asks for the wider levels

type DiveProperties = { id: string };
export type DiveIndex = Supercluster<DiveProperties, AnyProps>;

export function buildIndex(located: readonly LocatedDive[]): DiveIndex {
  // The radius counts in pixels of a tile `extent` wide; the map's tiles are 256 pixels (the library's own
  // default of 512 would halve it on screen, and the markers of an opened cluster would overlap).
  const index: DiveIndex = new Supercluster({
    radius: clusterRadius, extent: mapTileSize, minZoom: minClusterZoom, maxZoom: maxClusterZoom,
  });
  return index.load(located.map((dive) => ({
    type: "Feature" as const, properties: { id: dive.id },
    geometry: { type: "Point" as const, coordinates: [dive.position.lng, dive.position.lat] },
  })));
}

/** A marker of one view: a cluster of dives (count, clusterId) or one dive (count null, id). */
export type MapMarker =
  | { lat: number; lng: number; count: number; clusterId: number }
  | { lat: number; lng: number; count: null; id: string };

/** West, south, east, north, as the map reports them; a view wider than the world asks for all of it. */
export type ViewBounds = [number, number, number, number];

const wrapLongitude = (lng: number) => ((((lng + 180) % 360) + 360) % 360) - 180;

function indexBox([west, south, east, north]: ViewBounds): ViewBounds {
  const clampLat = (lat: number) => Math.max(-90, Math.min(90, lat));
  if (east - west >= 360) return [-180, clampLat(south), 180, clampLat(north)];
  return [wrapLongitude(west), clampLat(south), east === 180 ? 180 : wrapLongitude(east), clampLat(north)];
}

export function markersInView(index: DiveIndex, bounds: ViewBounds, zoom: number): MapMarker[] {
  return index.getClusters(indexBox(bounds), Math.floor(zoom)).map((feature) => {
    const [lng, lat] = feature.geometry.coordinates as [number, number];
    const properties = feature.properties as Partial<ClusterProperties> & Partial<DiveProperties>;
    return properties.cluster
      ? { lat, lng, count: properties.point_count!, clusterId: properties.cluster_id! }
      : { lat, lng, count: null, id: properties.id! };
  });
}

/** The ids of every dive behind a cluster. */
export function clusterDiveIds(index: DiveIndex, clusterId: number): string[] {
  return index.getLeaves(clusterId, Number.POSITIVE_INFINITY).map((leaf) => leaf.properties.id);
}

/** The zoom a cluster opens up at, never past the map's maximum. */
export function clusterZoom(index: DiveIndex, clusterId: number): number {
  return Math.min(index.getClusterExpansionZoom(clusterId), maxClusterZoom);
}
