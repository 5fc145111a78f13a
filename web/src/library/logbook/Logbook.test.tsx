import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { current, save } from "../../preferences/preferences";
import { localLibrary } from "../fixtures/library";
import { dives, Screen } from "../fixtures/logbookScreen";
import { fileDive, profileOf, shaA } from "../model/fixtures/dives";
import type { Snapshot } from "../snapshot";
import { miniProfile } from "./miniProfile";

const quickView = () => within(screen.getByRole("complementary", { name: "Quick view" }));

describe("logbook screen", () => {
  it("pages through 105 dives, searches by a buddy and recovers from no match", () => {
    render(<Screen snapshot={{ ...localLibrary(), drafts: [], records: dives(105) }} />);
    expect(screen.getByText("105 dives saved on this computer.")).toBeTruthy();
    expect(screen.getByText("Showing 100 of 105 dives")).toBeTruthy();
    expect(screen.getAllByText("Open →")).toHaveLength(100);
    expect(quickView().getByText(/^Dive 105 · /)).toBeTruthy();
    expect(quickView().getByRole("img", { name: /^Depth profile, 40 minutes, 18 m maximum recorded depth$/ })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show more dives" }));
    expect(screen.queryByText(/^Showing /)).toBeNull();
    fireEvent.change(screen.getByRole("searchbox", { name: "Search dives" }), { target: { value: "Zephyr Quill" } });
    expect(screen.getAllByText("Open →")).toHaveLength(1);
    expect(quickView().getByText(/^Dive 37 · /)).toBeTruthy();
    fireEvent.change(screen.getByRole("searchbox", { name: "Search dives" }), { target: { value: "zzz" } });
    expect(screen.getByText("No matching dives")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show all dives" }));
    expect(screen.getAllByText("Open →")).toHaveLength(100);
  });

  it("keeps the last rows hidden and out of the focus order while nothing matches, then shows those same rows", () => {
    render(<Screen snapshot={{ ...localLibrary(), drafts: [], records: dives(3) }} />);
    const search = screen.getByRole("searchbox", { name: "Search dives" });
    fireEvent.change(search, { target: { value: "reef 2" } });
    const rowOf = (title: string) => screen.getAllByText(title).map((element) => element.closest("tr")).find(Boolean);
    const row = rowOf("Dive at reef 2")!;
    const reachable = () => [...row.querySelectorAll<HTMLElement>("button"), row].map((element) => element.tabIndex);
    fireEvent.change(search, { target: { value: "zzz" } });
    expect(screen.getByText("No matching dives")).toBeTruthy();
    expect(screen.queryAllByRole("row")).toHaveLength(0);
    expect(screen.queryAllByRole("button", { name: "Open →" })).toHaveLength(0);
    expect(screen.getByText("Select a dive to see its quick view.")).toBeTruthy();
    expect(reachable()).toEqual([-1, -1, -1]);
    fireEvent.change(search, { target: { value: "reef 2" } });
    expect(screen.getAllByRole("row").filter((r) => r.hasAttribute("tabindex"))).toEqual([row]);
    expect(reachable()).toEqual([0, 0, 0]);
    fireEvent.change(search, { target: { value: "zzz" } });
    fireEvent.click(screen.getByRole("button", { name: "Show all dives" }));
    expect(screen.getAllByText("Open →")).toHaveLength(3);
    expect(rowOf("Dive at reef 2")).toBe(row);
  });

  it("selects a row for the quick view and opens a dive with every matching id", () => {
    const open = vi.fn();
    const records = dives(3);
    render(<Screen snapshot={{ ...localLibrary(), drafts: [], records }} onOpenDive={open} />);
    fireEvent.click(screen.getByText("Dive at reef 1").closest("tr")!);
    expect(quickView().getByText(/^Dive 1 · /)).toBeTruthy();
    fireEvent.click(screen.getAllByText("Open →")[0]!);
    expect(open).toHaveBeenCalledWith(records[2]!.id, [records[2]!.id, records[1]!.id, records[0]!.id]);
  });

  it("shows the story cover with the deletion control, and the placeholder once the picture fails", async () => {
    const [record] = dives(1);
    const cover = "data:image/jpeg;base64,/9j/AA==";
    const source = { title: "Calm reef", blocks: [], cover } as unknown as Snapshot["drafts"][number]["source"];
    const drafts = [{ diveId: record!.id, source, updatedAt: "2024-06-03T10:00:00.000Z" }];
    render(<Screen snapshot={{ ...localLibrary(), drafts, records: [record!] }} />);
    const picture = await quickView().findByRole("img", { name: "Photo for Dive at reef 1" });
    expect(picture.getAttribute("src")).toBe(cover);
    expect(quickView().getByRole("button", { name: `Delete ${record!.id}` })).toBeTruthy();
    fireEvent.error(picture);
    expect(quickView().getByText("No photo for this dive")).toBeTruthy();
  });

  it("writes every row again in the display preferences the diver saves", () => {
    const records = dives(2);
    render(<Screen snapshot={{ ...localLibrary(), drafts: [], records }} />);
    const row = () => screen.getByText("Dive at reef 1").closest("tr")!;
    expect(row().textContent).toContain("01/01/2024");
    expect(row().textContent).toContain("18 m");
    try {
      act(() => save({ ...current(), dateFormat: "YYYY-MM-DD", measurements: "imperial" }));
      expect(row().textContent).toContain("2024-01-01");
      expect(row().textContent).toContain("59.1 ft");
    } finally {
      act(() => save({ ...current(), dateFormat: "DD/MM/YYYY", measurements: "metric" }));
    }
  });

  it("greets an empty library", () => {
    render(<Screen snapshot={{ ...localLibrary(), drafts: [], records: [], trips: [], gear: [], sightings: [] }} />);
    expect(screen.getByText("No dives yet")).toBeTruthy();
    expect(screen.getByText("0 dives saved on this computer.")).toBeTruthy();
  });
});

describe("mini profile", () => {
  it("draws a gap as two segments, scales to the deepest point and labels the minutes", () => {
    const profile = profileOf([[0, 0], [600, 20], [1200, 20], [1800, 0]]);
    profile.samples[2]![1] = null;
    const record = { ...fileDive(shaA), recordings: [{ ...fileDive(shaA).recordings![0]!, profile }] };
    const mini = miniProfile(record)!;
    expect(mini.segments.map((segment) => segment.line)).toEqual(["M2,5 L100.67,95", "M298,5"]);
    expect(mini.minutesLabels).toEqual(["0 min", "15 min", "30 min"]);
    expect(mini.label).toBe("Depth profile, 30 minutes, 20 m maximum recorded depth");
  });

  it("has nothing to draw without depths", () => {
    expect(miniProfile({ ...fileDive(shaA), recordings: [], profile: null })).toBeNull();
  });
});
