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
  const snapshot = { ...library, records: library.records.map((stored) => (stored.id === record.id ? record : stored)) };
  const bridge = answeringBridge(snapshot);
  await loadWrapper(bridge, true);
  const { DiveEdit } = await import("./DiveEdit");
  const props = { onSaved: vi.fn(), onCancel: vi.fn(), onBusy: vi.fn(), onDirty: vi.fn(), onRefresh: vi.fn(async () => {}) };
  render(<DiveEdit snapshot={snapshot} busy={false} syncing={false} dive={record} {...props} />);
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
    ["a map position without a site", [["Site name", ""], ["Region", ""], ["Latitude", "27.2"], ["Longitude", "33.9"]],
      "Add a dive site name before saving its map location."],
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

describe("the start zone of the dive details form", () => {
  const zoned = (date: string, time: string) => {
    type("Date", date);
    type("Start time", time);
    fireEvent.change(screen.getByLabelText("Timezone"), { target: { value: "Europe/Berlin" } });
  };
  const save = () => fireEvent.click(screen.getByRole("button", { name: "Save dive details" }));
  const savedRecord = (bridge: { sent: { name: string }[] }) =>
    (commits(bridge)[0] as unknown as { args: { records: DiveRecord[] } }).args.records[0]!;

  it.each([
    ["a time the clocks skip", "2024-03-31", "02:30",
      "This local time does not exist in this timezone because the clocks changed. Choose another time or a fixed UTC offset."],
    ["a repeated time with no occurrence chosen", "2024-10-27", "02:30", "The clocks go back at this time. Choose the first or second occurrence."],
  ])("names %s as the time is typed and refuses it before sending", async (_what, date, time, sentence) => {
    const { bridge } = await openEdit();
    zoned(date, time);
    expect(screen.getByRole("status").textContent).toBe(sentence);
    save();
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(sentence));
    expect(commits(bridge)).toEqual([]);
    expect(field("Start time").value).toBe(time);
  });

  it.each([["First", "+02:00"], ["Second", "+01:00"]])("saves the %s occurrence of a repeated time with its offset", async (which, offset) => {
    const { bridge, props } = await openEdit();
    zoned("2024-10-27", "02:30");
    const occurrence = screen.getByLabelText<HTMLSelectElement>("Occurrence");
    const choice = [...occurrence.options].find((option) => option.textContent!.startsWith(which))!;
    fireEvent.change(occurrence, { target: { value: choice.value } });
    expect(screen.queryByRole("status")).toBeNull();
    save();
    await waitFor(() => expect(props.onSaved).toHaveBeenCalled());
    expect(savedRecord(bridge).sidecar.dive.startedAt).toBe(`2024-10-27T02:30:00${offset}`);
  });

  const unknown = { ...dive, sourceTimestampOffsetKnown: false };
  const confirmation = "The source gave no timezone; this one is right";

  it("writes nothing for a zone the source did not give while the diver leaves it unconfirmed", async () => {
    const { bridge, props } = await openEdit(unknown);
    expect(screen.getByLabelText<HTMLInputElement>(confirmation).checked).toBe(false);
    save();
    await waitFor(() => expect(props.onSaved).toHaveBeenCalled());
    expect(commits(bridge)).toEqual([]);
  });

  it("stores the diver's confirmation of that zone as a start the diver set", async () => {
    const { bridge, props } = await openEdit(unknown);
    fireEvent.click(screen.getByLabelText(confirmation));
    save();
    await waitFor(() => expect(props.onSaved).toHaveBeenCalled());
    const saved = savedRecord(bridge);
    expect(saved.sourceTimestampOffsetKnown).toBe(true);
    expect(saved.sidecar.dive.startedAt).toBe(dive.sidecar.dive.startedAt);
    expect(saved.manualFields).toContain("startedAt");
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
