// Build settings of every map: the tile server and its credit, overridable with VITE_MAP_* at build time.
// Only the server's address and the credit are settings; the path "/{z}/{x}/{y}.png" is fixed.

import type { MapOptions, TileLayerOptions } from "leaflet";

const env = import.meta.env;

/** https origin of the raster tile server. */
const tileServer = env.VITE_MAP_TILE_SERVER || "https://tile.openstreetmap.org";
const creditText = env.VITE_MAP_ATTRIBUTION || "© OpenStreetMap contributors";
const creditUrl = env.VITE_MAP_ATTRIBUTION_URL || "https://www.openstreetmap.org/copyright";

export function tileUrlTemplate(server: string): string {
  return `${server.replace(/\/+$/, "")}/{z}/{x}/{y}.png`;
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/** The provider's credit as the map library shows it: a link that opens in a new tab with no opener and no referrer. */
export function creditHtml(text: string, url: string): string {
  return `<a href="${escapeHtml(url)}" target="_blank" rel="noopener noreferrer">${escapeHtml(text)}</a>`;
}

export const tileUrl = tileUrlTemplate(tileServer);
export const tileOptions: TileLayerOptions = { maxZoom: 19, attribution: creditHtml(creditText, creditUrl) };

// The wheel scrolls the page, not the map; the world repeats sideways and panning jumps back to the nearest copy.
// A request for reduced motion also stops the map's own zoom and fade animations.
export function mapOptions(reducedMotion: boolean): MapOptions {
  const still = reducedMotion ? { zoomAnimation: false, fadeAnimation: false, markerZoomAnimation: false } : {};
  return { scrollWheelZoom: false, minZoom: 2, maxZoom: 18, worldCopyJump: true, ...still };
}
export const initialView = { center: [20, 0] as [number, number], zoom: 2 };
