// The one map surface every screen's map is built on: a Leaflet map on raster tiles, with its failure notice.
// The owner gets the map in onReady and draws on it; the surface alone creates, resizes and removes it.
// The map library is read the first time a map shows: until then the surface holds its empty canvas, and a
// library that could not be read shows the same notice and retry as tiles that could not.

import type L from "leaflet";
import { useEffect, useRef, useState } from "react";
import { loadMapDrawing, type MapDrawing, mapDrawingNow } from "./mapLibrary";
import { initialView, mapOptions, tileOptions, tileUrl } from "./mapSettings";

export interface MapSurfaceProps {
  label: string;
  /** Called once per map built, with what to draw on it; a returned function is called when the surface removes that map. */
  onReady(map: L.Map, drawing: MapDrawing): void | (() => void);
}

export function MapSurface({ label, onReady }: MapSurfaceProps) {
  const canvas = useRef<HTMLDivElement>(null);
  const ready = useRef(onReady);
  const [build, setBuild] = useState(0);
  const [unavailable, setUnavailable] = useState(false);
  const [drawing, setDrawing] = useState(mapDrawingNow);

  // The latest callback is used for the next build; a new callback alone does not rebuild the map.
  useEffect(() => {
    ready.current = onReady;
  });

  useEffect(() => {
    if (drawing) return;
    let live = true;
    loadMapDrawing().then(
      (read) => live && setDrawing(read),
      () => live && setUnavailable(true),
    );
    return () => {
      live = false;
    };
  }, [drawing, build]);

  useEffect(() => {
    const element = canvas.current;
    if (!element || !drawing) return;
    const { L } = drawing;
    const reducedMotion = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
    const map = L.map(element, mapOptions(reducedMotion)).setView(initialView.center, initialView.zoom);
    map.attributionControl.setPrefix(false); // only the provider's credit, no link that leaves the app
    // The map library drops errors of tiles whose map was removed, so a rebuilt map starts clean.
    L.tileLayer(tileUrl, tileOptions)
      .on("tileerror", () => setUnavailable(true))
      .addTo(map);
    const cleanup = ready.current(map, drawing);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => map.invalidateSize());
    observer?.observe(element);
    return () => {
      observer?.disconnect();
      if (typeof cleanup === "function") cleanup();
      map.remove();
    };
  }, [build, drawing]);

  function retry() {
    setUnavailable(false);
    setBuild((n) => n + 1);
  }

  return (
    <div className="map-surface">
      <div key={build} ref={canvas} className="map-canvas" role="region" aria-label={label} />
      {unavailable && (
        <p className="map-unavailable" role="status">
          {"Map background unavailable. Your saved locations are still here. "}
          <button type="button" className="text-button" onClick={retry}>
            Retry map
          </button>
        </p>
      )}
    </div>
  );
}
