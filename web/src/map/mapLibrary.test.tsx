// The map library read on first use: a surface shown before it is read builds its map once it comes, a
// failed read shows the map's notice and its retry reads again, and every surface shares one reading.
// The reading is stood in for here; the setup of every other test reads the real one first.

import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { MapDrawing } from "./mapLibrary";

const reading = vi.hoisted(() => {
  const state = {
    loaded: null as MapDrawing | null,
    calls: 0,
    pending: [] as { resolve(drawing: MapDrawing): void; reject(reason: unknown): void }[],
  };
  return state;
});

vi.mock("./mapLibrary", () => ({
  mapDrawingNow: () => reading.loaded,
  loadMapDrawing: () => {
    reading.calls += 1;
    return new Promise<MapDrawing>((resolve, reject) => reading.pending.push({ resolve, reject }));
  },
}));

const { MapSurface } = await import("./MapSurface");
const drawing = await vi.importActual<typeof import("./mapDrawing")>("./mapDrawing");

const notice = "Map background unavailable. Your saved locations are still here. Retry map";

beforeEach(() => {
  reading.loaded = null;
  reading.calls = 0;
  reading.pending = [];
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(512);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(420);
});

const settle = (outcome: (entry: (typeof reading.pending)[number]) => void) =>
  act(async () => {
    for (const entry of reading.pending.splice(0)) outcome(entry);
    await Promise.resolve();
  });

describe("a map shown before the map library is read", () => {
  it("holds its empty canvas, then builds the map once with what the library draws", async () => {
    const onReady = vi.fn();
    render(<MapSurface label="Dive site map" onReady={onReady} />);
    const region = screen.getByRole("region", { name: "Dive site map" });
    expect([onReady.mock.calls.length, region.childElementCount, reading.calls]).toEqual([0, 0, 1]);

    await settle((entry) => entry.resolve(drawing));
    expect(onReady).toHaveBeenCalledTimes(1);
    expect(onReady.mock.calls[0]?.[1]).toBe(drawing);
    expect(onReady.mock.calls[0]?.[0]).toBeInstanceOf(drawing.L.Map);
    expect(region.querySelector("img.leaflet-tile")).not.toBeNull();
    expect(reading.calls).toBe(1);
  });

  it("shows the map's notice when the library cannot be read, and Retry map reads it again", async () => {
    const onReady = vi.fn();
    render(<MapSurface label="Dive site map" onReady={onReady} />);
    await settle((entry) => entry.reject(new Error("no such file")));
    expect(screen.getByRole("status").textContent).toBe(notice);
    expect(onReady).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "Retry map" }));
    expect(screen.queryByRole("status")).toBeNull();
    expect(reading.calls).toBe(2);
    await settle((entry) => entry.resolve(drawing));
    expect(onReady).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("builds nothing for a surface removed before the library came", async () => {
    const onReady = vi.fn();
    const view = render(<MapSurface label="Dive site map" onReady={onReady} />);
    view.unmount();
    await settle((entry) => entry.resolve(drawing));
    expect(onReady).not.toHaveBeenCalled();
  });
});

describe("the reading of the map library", () => {
  it("is shared by every caller, and one that failed is tried again by the next", async () => {
    vi.doMock("./mapDrawing", () => {
      throw new Error("no such file");
    });
    const library = await vi.importActual<typeof import("./mapLibrary")>("./mapLibrary");
    await expect(library.loadMapDrawing()).rejects.toThrow();
    expect(library.mapDrawingNow()).toBeNull();

    vi.doUnmock("./mapDrawing");
    const [first, second] = await Promise.all([library.loadMapDrawing(), library.loadMapDrawing()]);
    expect(second).toBe(first);
    expect(library.mapDrawingNow()).toBe(first);
    expect(typeof first.L.map).toBe("function");
  });
});
