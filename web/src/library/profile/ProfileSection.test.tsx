import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { fileDive, shaA } from "../model/fixtures/dives";
import type { ProfileDocument } from "../model";
import { ProfileSection } from "./ProfileSection";
import * as reduce from "./reduce";

vi.mock("./reduce", async (original) => {
  const real = await original<typeof import("./reduce")>();
  return { ...real, reduceProfileColumn: vi.fn(real.reduceProfileColumn) };
});

const profile: ProfileDocument = {
  schemaVersion: 1,
  columns: ["elapsedSeconds", "depthM", "decoStopDepthM"],
  samples: Array.from({ length: 200 }, (_, i) => [i * 10, i < 100 ? i / 5 : (200 - i) / 5, 0]),
  events: [{ atSeconds: 300, type: "bookmark" }],
};

function chart() {
  const svg = screen.getByRole("img", { name: "Dive recording. Use the timeline slider to inspect recorded samples." });
  svg.getBoundingClientRect = () => ({ left: 0, top: 0, width: 900, height: 400, right: 900, bottom: 400, x: 0, y: 0, toJSON() {} });
  return svg;
}

describe("profile section", () => {
  it("moves the cursor with the pointer without reducing any line again, and pins on a click", () => {
    const cursor = vi.fn();
    render(<ProfileSection record={fileDive(shaA, { profile })} onCursor={cursor} look="light" />);
    expect(cursor).toHaveBeenLastCalledWith(0);
    expect(screen.getByText("No recorded deco stop data in this profile.")).toBeTruthy();
    const reductions = vi.mocked(reduce.reduceProfileColumn).mock.calls.length;
    fireEvent.pointerMove(chart(), { clientX: 459.5 });
    expect(cursor).toHaveBeenLastCalledWith(990);
    expect(vi.mocked(reduce.reduceProfileColumn).mock.calls.length).toBe(reductions);
    fireEvent.click(chart(), { clientX: 44 });
    expect(screen.getByText("Pinned reading", { exact: false })).toBeTruthy();
    fireEvent.pointerMove(chart(), { clientX: 800 });
    expect(cursor).toHaveBeenLastCalledWith(0);
    expect(screen.getByText("Move to explore · click to release.")).toBeTruthy();
  });

  it("answers a cursor request at the nearest sample and opens a ten-minute window within the dive", () => {
    const cursor = vi.fn();
    const record = fileDive(shaA, { profile });
    const { rerender } = render(<ProfileSection record={record} onCursor={cursor} cursorRequest={{ seconds: 1234, id: 1 }} />);
    expect(cursor).toHaveBeenLastCalledWith(1230);
    fireEvent.click(screen.getByRole("button", { name: "10 minutes" }));
    fireEvent.click(screen.getByRole("button", { name: "Pan later" }));
    fireEvent.click(screen.getByRole("button", { name: "Pan later" }));
    expect(screen.getAllByText("33:10").length).toBeGreaterThan(0);
    rerender(<ProfileSection record={record} onCursor={cursor} cursorRequest={{ seconds: 0, id: 2 }} />);
    expect(cursor).toHaveBeenLastCalledWith(0);
    expect(screen.queryByRole("button", { name: "Pan later" })).toBeNull();
  });

  it("says when the recording has no depth samples", () => {
    const record = fileDive(shaA, { profile });
    const recording = { ...record.recordings![0]!, profile: { ...profile, samples: [] } };
    render(<ProfileSection record={{ ...record, recordings: [recording] }} />);
    expect(screen.getByText("No dive profile available")).toBeTruthy();
  });
});
