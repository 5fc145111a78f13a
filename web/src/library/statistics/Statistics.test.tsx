// The statistics screen with the frame's settings held in a wrapper, on a fixed today.

import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { StatisticsSettings } from "../../frame/frameState";
import type { DiveRecord } from "../model";
import { dive } from "./dives.testing";
import { Statistics } from "./Statistics";

const records = [
  dive({ date: "2019-03-02", site: "blue  hole ", region: "dahab", water: { min: 24, max: 26 } }),
  dive({ date: "2019-08-02", site: "Blue Hole", region: "Dahab" }),
  ...Array.from({ length: 30 }, (_, day) => dive({ date: `2021-05-${String(day + 1).padStart(2, "0")}` })),
];

function Harness({ list, onOpenDive }: { list: DiveRecord[]; onOpenDive(id: string, ids: string[]): void }) {
  const [settings, setSettings] = useState<StatisticsSettings>({ period: null, selection: null, limit: 25 });
  return <Statistics records={list} settings={settings} onSettings={setSettings} onOpenDive={onOpenDive} onLogbook={() => {}} onImport={() => {}} />;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
  vi.setSystemTime(new Date(2021, 5, 15, 12));
});
afterEach(() => vi.useRealTimers());

describe("Statistics screen", () => {
  it("shows the newest year, switches to all time and lists a selected year 25 at a time", () => {
    const onOpenDive = vi.fn();
    render(<Harness list={records} onOpenDive={onOpenDive} />);
    expect(screen.getByText("Statistics / 2021")).toBeTruthy();
    expect(screen.getByRole("button", { name: "2021-12: 0 dives" }).textContent).toContain("—");

    fireEvent.change(screen.getByLabelText("Statistics period"), { target: { value: "all" } });
    expect(screen.getByText("All time · 32 dives in this period")).toBeTruthy();
    expect((screen.getByRole("button", { name: "2020: 0 dives" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("button", { name: "Blue Hole · Dahab: 2 dives" })).toBeTruthy();
    expect(screen.getByText(/^Data coverage · Dates: 32\/32 .* Sites: 2\/32 · Temperature: 1\/32\./)).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "2021: 30 dives" }));
    expect(screen.getByText("Selected from the chart")).toBeTruthy();
    expect(screen.getByText("Matching logs appear below. Charts continue to show all time.")).toBeTruthy();
    expect(screen.getByText("Showing 25 of 30")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show more dives" }));
    expect(screen.getByText("Showing 30 of 30")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Show more dives" })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: `${records[31]!.sidecar.title} →` }));
    const [id, ids] = onOpenDive.mock.calls[0]!;
    expect(id).toBe(records[31]!.id);
    expect(ids).toEqual(records.slice(2).reverse().map((record) => record.id));

    fireEvent.click(screen.getByRole("button", { name: "Clear selection ×" }));
    expect(screen.getByText("Your diving rhythm")).toBeTruthy();
  });

  it("treats a selection whose bucket left with the period as none", () => {
    render(<Harness list={records} onOpenDive={vi.fn()} />);
    fireEvent.change(screen.getByLabelText("Statistics period"), { target: { value: "all" } });
    fireEvent.click(screen.getByRole("button", { name: "2019: 2 dives" }));
    fireEvent.change(screen.getByLabelText("Statistics period"), { target: { value: "2021" } });
    expect(screen.queryByText("Selected from the chart")).toBeNull();
    expect(screen.queryByText("Showing 2 of 2")).toBeNull();
  });

  it("says when the period or the library has no dives", () => {
    const { unmount } = render(<Harness list={records} onOpenDive={vi.fn()} />);
    fireEvent.change(screen.getByLabelText("Statistics period"), { target: { value: "2020" } });
    expect(screen.queryByRole("option", { name: "2020" })).toBeNull();
    unmount();
    render(<Harness list={[]} onOpenDive={vi.fn()} />);
    expect(screen.getByText("Your statistics start with a dive")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Import dives" })).toBeTruthy();
  });

  it("follows a change of date", () => {
    render(<Harness list={[dive({ date: "2019-01-01" })]} onOpenDive={vi.fn()} />);
    fireEvent.change(screen.getByLabelText("Statistics period"), { target: { value: "2021" } });
    expect(screen.getByText("No dives in this period")).toBeTruthy();
    expect(screen.queryByRole("option", { name: "2022" })).toBeNull();
    vi.setSystemTime(new Date(2022, 0, 1, 0, 5));
    act(() => vi.advanceTimersByTime(60_000));
    expect(screen.getByRole("option", { name: "2022" })).toBeTruthy();
  });
});
