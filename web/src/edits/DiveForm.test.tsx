// The dive forms over a fake bridge: each refusal of the record rules reached by typing, shown before anything
// is sent with the values kept; an unchanged form that writes nothing; a saved edit and a dive added by hand.

import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { answeringBridge } from "../library/fixtures/api";
import { localLibrary } from "../library/fixtures/library";
import type { DiveRecord } from "../library/model";
import { loadWrapper } from "../testing/fakeBridge";

const library = localLibrary();
const dive = library.records[0]!;

async function openEdit(record: DiveRecord = dive) {
  const bridge = answeringBridge(library);
  await loadWrapper(bridge, true);
  const { DiveEdit } = await import("./DiveEdit");
  const props = { onSaved: vi.fn(), onCancel: vi.fn(), onBusy: vi.fn(), onDirty: vi.fn(), onRefresh: vi.fn(async () => {}) };
  render(<DiveEdit snapshot={library} busy={false} syncing={false} dive={record} {...props} />);
  return { bridge, props };
}

async function openNew() {
  const bridge = answeringBridge(library);
  await loadWrapper(bridge, true);
  const { DiveNew } = await import("./DiveNew");
  const props = { onSaved: vi.fn(), onCancel: vi.fn(), onBusy: vi.fn(), onDirty: vi.fn(), onRefresh: vi.fn(async () => {}) };
  render(<DiveNew snapshot={library} busy={false} syncing={false} {...props} />);
  return { bridge, props };
}

const field = (label: string) => screen.getByLabelText<HTMLInputElement>(label, { exact: false });
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const commits = (bridge: { sent: { name: string }[] }) => bridge.sent.filter((call) => call.name === "commit_import");

describe("the dive details form", () => {
  it.each<[string, [string, string][], string]>([
    ["an empty title", [["Title", "  "]], "Add a title before saving the log."],
    ["a title of 201 characters", [["Title", "x".repeat(201)]], "Keep the title to 200 characters or fewer."],
    ["a region without a site", [["Site name", ""], ["Region", "Red Sea"]], "Add a dive site name before adding a region."],
    ["a date in another form", [["Date", "01/06/2024"]], "Use YYYY-MM-DD for the dive date."],
    ["a date that does not exist", [["Date", "2023-02-29"]], "Enter a real calendar date."],
    ["a time out of range", [["Start time", "24:10"]], "Use HH:MM for the start time."],
    ["a latitude without a longitude", [["Latitude", "27.2"]], "Enter a latitude from -90 to 90 and a longitude from -180 to 180, or leave both empty."],
  ])("refuses %s before sending, keeping the values", async (_what, edits, sentence) => {
    const { bridge, props } = await openEdit();
    for (const [label, value] of edits) type(label, value);
    fireEvent.click(screen.getByRole("button", { name: "Save dive details" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(sentence));
    expect(commits(bridge)).toEqual([]);
    expect(props.onSaved).not.toHaveBeenCalled();
    expect(field(edits[edits.length - 1]![0]).value).toBe(edits[edits.length - 1]![1]);
  });

  it("writes nothing when nothing changed, and saves an edited title, site, position and zone", async () => {
    const { bridge, props } = await openEdit();
    fireEvent.click(screen.getByRole("button", { name: "Save dive details" }));
    await waitFor(() => expect(props.onSaved).toHaveBeenCalledWith(library));
    expect(commits(bridge)).toEqual([]);

    type("Title", "Blue Hole");
    type("Site name", "Blue Hole");
    type("Latitude", "28.5721");
    type("Longitude", "34.5370");
    fireEvent.change(screen.getByLabelText("UTC offset"), { target: { value: "+02:00" } });
    fireEvent.click(screen.getByRole("button", { name: "Save dive details" }));
    await waitFor(() => expect(commits(bridge)).toHaveLength(1));
    const [saved] = (commits(bridge)[0] as unknown as { args: { records: DiveRecord[] } }).args.records;
    expect(saved!.sidecar.title).toBe("Blue Hole");
    expect(saved!.sidecar.site).toMatchObject({ name: "Blue Hole", position: { lat: 28.5721, lng: 34.537 }, positionSource: "manual" });
    expect(saved!.sidecar.dive.startedAt).toBe("2024-06-01T09:00:00+02:00");
    expect(saved!.manualFields).toEqual(expect.arrayContaining(["title", "site", "startedAt"]));
    await waitFor(() => expect(props.onSaved).toHaveBeenCalledTimes(2));
  });
});

describe("the form of a dive entered by hand", () => {
  it.each<[string, [string, string][], string]>([
    ["no runtime", [["Title", "Shore dive"], ["Maximum depth", "12"]], "Enter the runtime and maximum depth."],
    ["a depth past 350 m", [["Title", "Shore dive"], ["Runtime", "40"], ["Maximum depth", "400"]], "Enter a valid maximum depth and runtime before saving."],
  ])("refuses %s", async (_what, edits, sentence) => {
    const { bridge } = await openNew();
    for (const [label, value] of edits) type(label, value);
    fireEvent.click(screen.getByRole("button", { name: "Add dive to logbook" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(sentence));
    expect(commits(bridge)).toEqual([]);
  });

  it("adds the dive with its runtime and depth and hands on its id", async () => {
    const { bridge, props } = await openNew();
    type("Title", "Shore dive");
    type("Runtime", "45");
    type("Maximum depth", "12.5");
    fireEvent.click(screen.getByRole("button", { name: "Add dive to logbook" }));
    await waitFor(() => expect(props.onSaved).toHaveBeenCalled());
    const [saved] = (commits(bridge)[0] as unknown as { args: { records: DiveRecord[] } }).args.records;
    expect(saved!.importKey).toBe(`manual:${saved!.id}`);
    expect(saved!.sidecar.dive).toMatchObject({ durationSeconds: 2700, maxDepthM: 12.5 });
    expect(props.onSaved.mock.calls[0]![1]).toBe(saved!.id);
  });
});
