// The dive map on a real map library under jsdom: markers at the fitted view, a cluster click and its list,
// paging the list, a logbook switch that rebuilds and refits, failing tiles, and a library without positions.

import { act, fireEvent, render, screen, within } from "@testing-library/react";
import L from "leaflet";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { DiveRecord } from "../model";
import { fileDive, shaA, shaB } from "../model/fixtures/dives";
import { DiveMap } from "./DiveMap";

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(800);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(420);
});

function dive(sha: string, entry: number, position: { lat: number; lng: number } | null, title = `Dive ${entry}`): DiveRecord {
  const record = fileDive(sha, { entry, title, startedAt: `2024-06-${String(entry % 28 + 1).padStart(2, "0")}T09:00:00Z` });
  const site = position ? { name: "Blue Hole", position, positionSource: "dive-file" as const, sharePosition: false } : null;
  return { ...record, sidecar: { ...record.sidecar, site } };
}

const dahab = { lat: 28.5722, lng: 34.5375 };
const fixture = () => [dive(shaA, 1, dahab, "North wall"), dive(shaA, 2, dahab, "Arch"), dive(shaA, 3, { lat: -16.9, lng: 145.8 }), dive(shaA, 4, null)];

const markers = () => [...document.querySelectorAll<HTMLElement>(".dive-map-marker")];

/** The map the surface built, found through the map library's own instance on the canvas. */
let shown: L.Map | null = null;
beforeEach(() => {
  const fitBounds = L.Map.prototype.fitBounds;
  vi.spyOn(L.Map.prototype, "fitBounds").mockImplementation(function (this: L.Map, ...args) {
    shown = this;
    return fitBounds.apply(this, args);
  });
});

describe("the dive map", () => {
  it("fits the located dives, clusters the two at one place, and lists both on a click", () => {
    const onOpenDive = vi.fn();
    render(<DiveMap records={fixture()} onOpenDive={onOpenDive} />);
    expect(screen.getByText("3 dives with a location · 1 without coordinates")).toBeTruthy();
    expect(markers().map((marker) => marker.textContent).sort()).toEqual(["", "2"]);
    expect(markers().map((marker) => marker.title).sort()).toEqual(["1 dive — show logs", "2 dives — show logs"]);
    act(() => fireEvent.click(markers().find((marker) => marker.textContent === "2")!));
    const list = within(document.querySelector<HTMLElement>(".dive-map-selection")!);
    expect(list.getByText("2 dives here")).toBeTruthy();
    expect(list.getAllByRole("button", { name: /Open dive →/ }).map((entry) => entry.textContent)).toEqual([
      "Arch · Blue Hole · 03/06/2024 Open dive →", "North wall · Blue Hole · 02/06/2024 Open dive →",
    ]);
    fireEvent.click(list.getByRole("button", { name: /^Arch/ }));
    expect(onOpenDive).toHaveBeenCalledWith(fixture()[1]!.id);
    fireEvent.click(list.getByRole("button", { name: "Close selection" }));
    expect(document.querySelector(".dive-map-selection")).toBeNull();
  });

  it("lists 30 dives at first and 30 more on request", () => {
    const records = Array.from({ length: 65 }, (_, entry) => dive(shaA, entry, dahab));
    render(<DiveMap records={records} onOpenDive={() => {}} />);
    act(() => fireEvent.click(markers()[0]!));
    const list = () => within(document.querySelector<HTMLElement>(".dive-map-selection")!);
    expect(list().getByText("65 dives here")).toBeTruthy();
    expect(list().getAllByRole("button", { name: /Open dive →/ })).toHaveLength(30);
    fireEvent.click(list().getByRole("button", { name: "Show more dives" }));
    fireEvent.click(list().getByRole("button", { name: "Show more dives" }));
    expect(list().getAllByRole("button", { name: /Open dive →/ })).toHaveLength(65);
    expect(list().queryByRole("button", { name: "Show more dives" })).toBeNull();
  });

  it("rebuilds the index and fits the new positions after a logbook switch", () => {
    const { rerender } = render(<DiveMap records={fixture()} onOpenDive={() => {}} />);
    expect(markers()).toHaveLength(2);
    const iceland = [dive(shaB, 1, { lat: 64.25, lng: -21.12 }), dive(shaB, 2, { lat: 64.2501, lng: -21.1201 })];
    rerender(<DiveMap records={iceland} onOpenDive={() => {}} />);
    expect(screen.getByText("2 dives with a location")).toBeTruthy();
    expect(markers()).toHaveLength(1);
    expect(markers()[0]!.textContent).toBe("2");
    const map = shown!;
    expect(map.getZoom()).toBeLessThanOrEqual(11);
    expect(map.getBounds().contains([64.25, -21.12])).toBe(true);
    expect(map.getBounds().contains([dahab.lat, dahab.lng])).toBe(false);
  });

  it("keeps markers and the list working when tiles fail", () => {
    render(<DiveMap records={fixture()} onOpenDive={() => {}} />);
    act(() => {
      document.querySelector("img.leaflet-tile")?.dispatchEvent(new Event("error"));
    });
    expect(screen.getByRole("status").textContent).toBe("Map background unavailable. Your saved locations are still here. Retry map");
    act(() => fireEvent.click(markers().find((marker) => marker.textContent === "")!));
    expect(screen.getByText("1 dive here")).toBeTruthy();
  });

  it("shows the invitation instead of the map when no dive has a position", () => {
    render(<DiveMap records={[dive(shaA, 1, null)]} onOpenDive={() => {}} />);
    expect(screen.getByText("0 dives with a location · 1 without coordinates")).toBeTruthy();
    expect(screen.getByText("No dive locations yet")).toBeTruthy();
    expect(screen.getByText("Dives with recorded coordinates will appear here.")).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Your dive locations" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Show all dives" })).toBeNull();
  });
});
