// Tests of the map surface on a real map library under jsdom: options, tile failure, retry, resize, removal.
// jsdom loads no images, so a tile failure is raised by dispatching an error on a tile.

import { act, fireEvent, render, screen } from "@testing-library/react";
import type L from "leaflet";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { MapSurface } from "./MapSurface";
import { creditHtml, tileUrlTemplate } from "./mapSettings";

const notice = "Map background unavailable. Your saved locations are still here. Retry map";

// jsdom lays nothing out; give the canvas a size so that the map asks for tiles.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(512);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(420);
});

function renderMap() {
  const maps: L.Map[] = [];
  const cleanups: ReturnType<typeof vi.fn>[] = [];
  const onReady = vi.fn((map: L.Map) => {
    maps.push(map);
    const cleanup = vi.fn();
    cleanups.push(cleanup);
    return cleanup;
  });
  const view = render(<MapSurface label="Dive site map" onReady={onReady} />);
  return { maps, cleanups, onReady, view };
}

function failOneTile() {
  const tile = screen.getByRole("region", { name: "Dive site map" }).querySelector<HTMLImageElement>("img.leaflet-tile");
  expect(tile).not.toBeNull();
  act(() => {
    tile?.dispatchEvent(new Event("error"));
  });
}

describe("the map surface", () => {
  it("builds the map with its fixed options, view and tile layer", () => {
    const { maps, onReady } = renderMap();
    expect(onReady).toHaveBeenCalledTimes(1);
    const map = maps[0]!;
    expect([map.getMinZoom(), map.getMaxZoom(), map.getZoom()]).toEqual([2, 18, 2]);
    expect(map.getCenter()).toMatchObject({ lat: 20, lng: 0 });
    expect(map.scrollWheelZoom.enabled()).toBe(false);
    expect(map.options.worldCopyJump).toBe(true);
    const tile = screen.getByRole("region", { name: "Dive site map" }).querySelector("img.leaflet-tile");
    expect(tile?.getAttribute("src")).toMatch(/^https:\/\/[^/]+\/2\/\d+\/\d+\.png$/);
  });

  it("stops the map's own animations when reduced motion is requested", () => {
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: query === "(prefers-reduced-motion: reduce)" }));
    const { maps } = renderMap();
    const { zoomAnimation, fadeAnimation, markerZoomAnimation } = maps[0]!.options;
    expect([zoomAnimation, fadeAnimation, markerZoomAnimation]).toEqual([false, false, false]);
  });

  it("credits the tile provider in a link that opens a new tab with no opener and no referrer", () => {
    renderMap();
    const links = screen.getByRole("region", { name: "Dive site map" }).querySelectorAll(".leaflet-control-attribution a");
    expect(links).toHaveLength(1);
    expect([links[0]?.getAttribute("target"), links[0]?.getAttribute("rel")]).toEqual(["_blank", "noopener noreferrer"]);
  });

  it("shows the notice when a tile fails, and Retry map builds the whole map again", () => {
    const { maps, cleanups, onReady } = renderMap();
    expect(screen.queryByRole("status")).toBeNull();
    failOneTile();
    expect(screen.getByRole("status").textContent).toBe(notice);
    expect(screen.getByRole("status").className).toBe("map-unavailable");

    fireEvent.click(screen.getByRole("button", { name: "Retry map" }));
    expect(cleanups[0]).toHaveBeenCalledTimes(1);
    expect(onReady).toHaveBeenCalledTimes(2);
    expect(maps[1]).not.toBe(maps[0]);
    expect(screen.queryByRole("status")).toBeNull();
    failOneTile();
    expect(screen.getByRole("status").textContent).toBe(notice);
  });

  it("ignores a late tile failure of a map it has already replaced", () => {
    renderMap();
    failOneTile();
    const oldTile = screen.getByRole("region", { name: "Dive site map" }).querySelector("img.leaflet-tile");
    fireEvent.click(screen.getByRole("button", { name: "Retry map" }));
    act(() => {
      oldTile?.dispatchEvent(new Event("error"));
    });
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("keeps the owner's markers on a map without tiles", async () => {
    const { maps } = renderMap();
    const { marker } = await import("leaflet");
    const pin = marker([10, 10]).addTo(maps[0]!);
    failOneTile();
    expect(maps[0]!.hasLayer(pin)).toBe(true);
  });

  it("recomputes its size whenever the canvas is resized", () => {
    let resized: () => void = () => {};
    const observe = vi.fn();
    const disconnect = vi.fn();
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          resized = callback;
        }
        observe = observe;
        disconnect = disconnect;
      },
    );
    const { maps, view } = renderMap();
    const invalidate = vi.spyOn(maps[0]!, "invalidateSize");
    resized();
    expect(observe).toHaveBeenCalledWith(screen.getByRole("region", { name: "Dive site map" }));
    expect(invalidate).toHaveBeenCalled();
    view.unmount();
    expect(disconnect).toHaveBeenCalled();
  });

  it("removes the map and calls the owner's clean-up when it goes away", () => {
    const { maps, cleanups, view } = renderMap();
    const remove = vi.spyOn(maps[0]!, "remove");
    view.unmount();
    expect(cleanups[0]).toHaveBeenCalledTimes(1);
    expect(remove).toHaveBeenCalledTimes(1);
  });
});

describe("map settings", () => {
  it("addresses tiles by /{z}/{x}/{y}.png on the configured server", () => {
    expect(tileUrlTemplate("https://tiles.example.org/")).toBe("https://tiles.example.org/{z}/{x}/{y}.png");
    expect(tileUrlTemplate("https://tiles.example.org/base")).toBe("https://tiles.example.org/base/{z}/{x}/{y}.png");
  });

  it("writes the credit as text, whatever the setting holds", () => {
    expect(creditHtml('<b>Maps</b> & "friends"', "https://example.org/?a=1&b=2")).toBe(
      '<a href="https://example.org/?a=1&#38;b=2" target="_blank" rel="noopener noreferrer">&#60;b&#62;Maps&#60;/b&#62; &#38; &#34;friends&#34;</a>',
    );
  });
});
