// The dive map's drawing on a Leaflet map: fitting the view to the located dives, and the marker layer
// that is cleared and drawn again from the index after every move or zoom.

import L from "leaflet";
import { diveMarkerIcon } from "../../map/markerIcon";
import { clusterDiveIds, clusterZoom, type DiveIndex, type MapMarker, markersInView } from "./clusters";
import { type LocatedDive, markerTitle } from "./located";

const fitPadding: L.PointTuple = [45, 45];
const fitMaxZoom = 11;

export function fitToDives(map: L.Map, located: readonly LocatedDive[]): void {
  if (located.length === 0) return;
  const bounds = L.latLngBounds(located.map((dive) => [dive.position.lat, dive.position.lng]));
  map.fitBounds(bounds, { padding: fitPadding, maxZoom: fitMaxZoom, animate: false });
}

/** The markers of the map's current view. */
export function viewMarkers(map: L.Map, index: DiveIndex): MapMarker[] {
  const bounds = map.getBounds();
  return markersInView(index, [bounds.getWest(), bounds.getSouth(), bounds.getEast(), bounds.getNorth()], map.getZoom());
}

/** Leaflet markers of one view, each selecting its dives when clicked; a cluster also zooms in on itself. */
export function markerLayers(map: L.Map, index: DiveIndex, markers: readonly MapMarker[], onSelect: (ids: string[]) => void): L.Marker[] {
  return markers.map((marker) => {
    const count = marker.count ?? 1;
    const title = markerTitle(count);
    const layer = L.marker([marker.lat, marker.lng], { icon: diveMarkerIcon(marker.count), title, alt: title });
    layer.on("click", () => {
      if (marker.count === null) return onSelect([marker.id]);
      onSelect(clusterDiveIds(index, marker.clusterId));
      map.setView([marker.lat, marker.lng], clusterZoom(index, marker.clusterId));
    });
    return layer;
  });
}

/** Draws the index on the map after every move and zoom; returns the function that stops and clears it. */
export function drawDives(map: L.Map, index: DiveIndex, onSelect: (ids: string[]) => void): () => void {
  const group = L.layerGroup().addTo(map);
  const draw = () => {
    group.clearLayers();
    for (const layer of markerLayers(map, index, viewMarkers(map, index), onSelect)) group.addLayer(layer);
  };
  draw();
  map.on("moveend", draw);
  return () => {
    map.off("moveend", draw);
    group.remove();
  };
}
