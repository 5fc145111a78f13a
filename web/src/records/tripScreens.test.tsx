// The trip screens over a fake bridge, on a fixed day: the list's filters and counts, the failure line of a
// source that cannot be read with the local trips still listed, and the trip form's checks, its hidden
// selections and its refusal of a trip changed meanwhile.

import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boundLibrary, localLibrary } from "../library/fixtures/library";
import type { Snapshot } from "../library/snapshot";
import { type FakeBridge, fakeBridge, loadWrapper } from "../testing/fakeBridge";
import type { Trip } from "./trips";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2024, 5, 5, 12, 0, 0));
});
afterEach(() => vi.useRealTimers());

async function screens(bridge: FakeBridge) {
  await loadWrapper(bridge, true);
  return import("./screens");
}

const common = (snapshot: Snapshot) => ({
  snapshot, busy: false, syncing: false, onBusy: vi.fn(), onDirty: vi.fn(), onRefresh: vi.fn(async () => {}), onSaved: vi.fn(),
  onCancel: vi.fn(),
});

const listProps = { onOpen: vi.fn(), onCreate: vi.fn(), onAccount: vi.fn(), onDive: vi.fn(), onEditContent: vi.fn() };
const trip = (id: string, startsOn: string, endsOn: string): Trip =>
  ({ id, name: `Trip ${id}`, description: "", location: "", startsOn, endsOn, coverDataUrl: null, diveIds: [] });

describe("the trip list", () => {
  it("counts each date filter and lists the local trips", async () => {
    const bridge = fakeBridge();
    bridge.answers.set("load_working_copies", async () => []);
    const { Trips } = await screens(bridge);
    const library = { ...localLibrary(), trips: [...localLibrary().trips, trip("t2", "2024-07-01", ""), trip("t3", "", "")] };
    render(<Trips snapshot={library} {...listProps} />);
    await act(async () => {});
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(["All 3", "Upcoming 1", "Current 1", "Past 0"]);
    expect(screen.getByText("3 trips")).toBeTruthy();
    expect(screen.getByText("Your trips save on this computer.", { exact: false })).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Upcoming 1" }));
    expect(screen.getAllByRole("heading", { level: 2 }).map((heading) => heading.textContent)).toEqual(["Trip t2"]);
  });

  it("names the sources it could not read and still lists the trips of this computer", async () => {
    const bridge = fakeBridge();
    bridge.answers.set("load_working_copies", () => Promise.reject("The library is busy."));
    bridge.answers.set("account_request", () => Promise.reject({ message: "Sign in again.", status: 401, details: null }));
    const { Trips } = await screens(bridge);
    render(<Trips snapshot={boundLibrary()} {...listProps} />);
    await act(async () => {});
    expect(screen.getByRole("alert").querySelector("p")!.textContent).toBe(
      "Could not load saved trip edits. Could not refresh trips from your account. Sign in again. Trips saved on this computer are still available.");
    expect(screen.getByRole("button", { name: "Cloud sync" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Red Sea" })).toBeTruthy();
  });
  it("opens a trip the account lists as one on the site, and a local trip by itself", async () => {
    const bridge = fakeBridge();
    bridge.answers.set("load_working_copies", async () => []);
    bridge.answers.set("account_request", async () => ({ series: [{ id: "T9", name: "Komodo", site_id: "site-1", role: "organizer" }] }));
    const { Trips } = await screens(bridge);
    const props = { ...listProps, onOpen: vi.fn(), onEditContent: vi.fn() };
    render(<Trips snapshot={boundLibrary()} {...props} />);
    await act(async () => {});
    const names = screen.getAllByRole("heading", { level: 2 }).map((heading) => heading.textContent);
    const open = screen.getAllByRole("button", { name: "Open trip →" });
    fireEvent.click(open[names.indexOf("Komodo")]!);
    fireEvent.click(open[names.indexOf("Red Sea")]!);
    expect(props.onEditContent).toHaveBeenCalledWith({ kind: "trip", id: "T9", trip: null, onSite: true });
    expect(props.onOpen).toHaveBeenCalledWith(boundLibrary().trips[0]);
  });
});

describe("the trip form", () => {
  const nameField = () => screen.getByLabelText("Trip name") as HTMLInputElement;
  const save = () => act(async () => fireEvent.click(screen.getByRole("button", { name: "Save trip" })));

  it("keeps a selected dive that the date filter hides, and sends it", async () => {
    const bridge = fakeBridge();
    bridge.answers.set("save_trip", async () => ({ ...localLibrary(), revision: localLibrary().revision + 1 }));
    const { TripEdit } = await screens(bridge);
    const library = localLibrary();
    const [first, second] = library.records;
    // the trip's dates hold only the second dive; the first stays chosen
    const stored = { ...library.trips[0]!, startsOn: "2024-06-02", endsOn: "2024-06-08", diveIds: [first!.id] };
    const snapshot = { ...library, trips: [stored] };
    render(<TripEdit {...common(snapshot)} trip={stored} />);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Edit trip");
    expect(screen.getAllByRole("checkbox", { checked: false }).length + screen.getAllByRole("checkbox", { checked: true }).length).toBe(2);
    expect(screen.getByText("1 selected · A dive can belong to more than one trip.")).toBeTruthy();
    fireEvent.click(screen.getByRole("checkbox", { name: /Reef/ }));
    expect(screen.getByText("2 selected · A dive can belong to more than one trip.")).toBeTruthy();
    await save();
    expect((bridge.sent[0]!.args!.trip as Trip).diveIds).toEqual([first!.id, second!.id]);
  });

  it.each([
    [{ name: " " }, "Give your trip a name."],
    [{ startsOn: "2024-06-08", endsOn: "2024-06-01" }, "The trip end date must be on or after the start date."],
  ])("refuses %j with %j before sending", async (values, sentence) => {
    const bridge = fakeBridge();
    const { TripEdit } = await screens(bridge);
    const library = localLibrary();
    render(<TripEdit {...common(library)} trip={{ ...library.trips[0]!, ...values }} />);
    await save();
    expect(screen.getByRole("alert").textContent).toContain(sentence);
    expect(bridge.sent).toEqual([]);
  });

  it("refuses a trip changed since the form opened with the trip's own sentence", async () => {
    const bridge = fakeBridge();
    const { TripEdit } = await screens(bridge);
    const library = localLibrary();
    const props = common(library);
    const view = render(<TripEdit {...props} trip={library.trips[0]!} />);
    fireEvent.change(nameField(), { target: { value: "Red Sea north" } });
    view.rerender(<TripEdit {...props} snapshot={{ ...library, trips: [{ ...library.trips[0]!, location: "Hurghada" }] }} trip={library.trips[0]!} />);
    await save();
    expect(screen.getByRole("alert").textContent).toBe("This trip changed during sync. Reopen it before saving. Your edits are still shown here.");
    expect(nameField().value).toBe("Red Sea north");
    expect(bridge.sent).toEqual([]);
  });

  it("shows only the notes and dives when opened for assignments", async () => {
    const { TripLogbook } = await screens(fakeBridge());
    const library = localLibrary();
    render(<TripLogbook {...common(library)} assignmentsOnly trip={library.trips[0]!} />);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Your dives and notes");
    expect(screen.getByText("Red Sea · These notes and assignments stay private.")).toBeTruthy();
    expect(screen.queryByLabelText("Trip name")).toBeNull();
  });
});
