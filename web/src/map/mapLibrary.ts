// The map drawing, read on first use and kept: every map surface waits for the same one reading, and a
// reading that failed is tried again by the next map that asks.

export type MapDrawing = typeof import("./mapDrawing");

let loaded: MapDrawing | null = null;
let loading: Promise<MapDrawing> | null = null;

/** The map drawing when it has been read, else null. */
export function mapDrawingNow(): MapDrawing | null {
  return loaded;
}

/** The map drawing, read once. */
export function loadMapDrawing(): Promise<MapDrawing> {
  loading ??= import("./mapDrawing").then(
    (drawing) => (loaded = drawing),
    (reason: unknown) => {
      loading = null;
      throw reason;
    },
  );
  return loading;
}
