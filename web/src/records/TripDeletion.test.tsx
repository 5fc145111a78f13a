// Deleting a trip from the trip form over a fake bridge: a trip the editor never held gets its linked copy
// first, a held copy is deleted at its own revision, an unlinked copy of the trip's id goes too, a synced copy
// goes through the account, and a refusal is shown with the trip kept.

import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { boundLibrary, localLibrary } from "../library/fixtures/library";
import type { Snapshot } from "../library/snapshot";
import { type FakeBridge, fakeBridge, loadWrapper } from "../testing/fakeBridge";

async function tripForm(bridge: FakeBridge) {
  await loadWrapper(bridge, true);
  return (await import("./screens")).TripEdit;
}

const props = (snapshot: Snapshot) => ({
  snapshot, busy: false, syncing: false, onBusy: vi.fn(), onDirty: vi.fn(), onRefresh: vi.fn(async () => {}), onSaved: vi.fn(),
  onCancel: vi.fn(), onDeleted: vi.fn(),
});

const copyOf = (site: string, tripId: string, values: Record<string, unknown>) => ({
  kind: "trip", id: "c0ffee00-0000-4000-8000-000000000001", siteId: site, originKey: `trip:${tripId}`, data: {}, baseData: null,
  baseRevision: null, coverDataUrl: null, recovery: null, revision: 4, ...values,
});

const afterDeletion = (library: Snapshot): Snapshot => ({ ...library, revision: library.revision + 1, trips: [], tripDrafts: [] });

async function deleteFromForm(bridge: FakeBridge, library: Snapshot) {
  const TripEdit = await tripForm(bridge);
  const shown = props(library);
  render(<TripEdit {...shown} trip={library.trips[0]!} />);
  fireEvent.click(screen.getByRole("button", { name: "Delete trip…" }));
  expect(screen.getByRole("group", { name: "Confirm deletion" }).textContent).toContain("Its dives stay in your logbook");
  await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Delete trip" })));
  return shown;
}

describe("deleting a trip from its form", () => {
  it("saves the linked copy a trip never had, then deletes it with the trip", async () => {
    const bridge = fakeBridge();
    const library = localLibrary();
    const tripId = library.trips[0]!.id;
    bridge.answers.set("load_working_copies", async () => [copyOf("local", "another-trip", {}), copyOf("other-site", tripId, {})]);
    bridge.answers.set("save_working_copy", async (args) => ({ ...(args!.copy as object), revision: 1 }));
    bridge.answers.set("delete_local_trip", async () => afterDeletion(library));
    const shown = await deleteFromForm(bridge, library);
    expect(bridge.sent.map((call) => call.name)).toEqual(["load_working_copies", "save_working_copy", "delete_local_trip"]);
    const saved = bridge.sent[1]!.args!.copy as Record<string, unknown>;
    expect(saved).toMatchObject({ kind: "trip", siteId: "local", originKey: `trip:${tripId}`, revision: 0, baseRevision: null });
    expect(saved.data).toMatchObject({ name: library.trips[0]!.name });
    expect(bridge.sent[2]!.args).toEqual({ id: saved.id, revision: 1, libraryRevision: library.revision });
    expect(shown.onDeleted).toHaveBeenCalledWith(afterDeletion(library), library.trips[0]);
    expect(shown.onBusy.mock.calls).toEqual([[true], [false]]);
  });

  it("deletes a copy the list shows as the trip without linking it, then the trip with its linked copy", async () => {
    const bridge = fakeBridge();
    const base = localLibrary();
    const tripId = "0ddba11e-0000-4000-8000-000000000001";
    const library = { ...base, trips: [{ ...base.trips[0]!, id: tripId }], tripDrafts: [] };
    bridge.answers.set("load_working_copies", async () => [copyOf("local", tripId, { id: tripId, originKey: null, revision: 2 })]);
    bridge.answers.set("save_working_copy", async (args) => ({ ...(args!.copy as object), revision: 1 }));
    bridge.answers.set("delete_local_trip", async (args) => ({ ...library, revision: (args!.libraryRevision as number) + 1 }));
    const shown = await deleteFromForm(bridge, library);
    const deletions = bridge.sent.filter((call) => call.name === "delete_local_trip").map((call) => call.args);
    const saved = bridge.sent.find((call) => call.name === "save_working_copy")!.args!.copy as { id: string };
    expect(deletions).toEqual([
      { id: tripId, revision: 2, libraryRevision: library.revision },
      { id: saved.id, revision: 1, libraryRevision: library.revision + 1 },
    ]);
    expect((shown.onDeleted.mock.calls[0]![0] as Snapshot).revision).toBe(library.revision + 2);
  });

  it.each([
    ["a copy saved on this computer, by the local command", localLibrary(), "local", null, "delete_local_trip"],
    ["a copy in the account, through the account", boundLibrary(), "site-1", "rev-7", "account_request"],
  ])("deletes %s, at the copy's own revision", async (_, library, site, baseRevision, command) => {
    const bridge = fakeBridge();
    const copy = copyOf(site, library.trips[0]!.id, { baseRevision });
    bridge.answers.set("load_working_copies", async () => [copy]);
    bridge.answers.set(command, async () => afterDeletion(library));
    const shown = await deleteFromForm(bridge, library);
    const args = { id: copy.id, revision: 4, libraryRevision: library.revision };
    expect(bridge.sent.map((call) => call.name)).toEqual(["load_working_copies", command]);
    expect(bridge.sent[1]!.args).toMatchObject(command === "account_request" ? { request: { kind: "deleteTrip", ...args } } : args);
    expect(shown.onDeleted).toHaveBeenCalledOnce();
  });

  it("shows the refusal as it came and keeps the trip", async () => {
    const bridge = fakeBridge();
    const library = localLibrary();
    bridge.answers.set("load_working_copies", async () => [copyOf("local", library.trips[0]!.id, {})]);
    bridge.answers.set("delete_local_trip", () => Promise.reject("Your logbook changed. Reopen the trip before deleting."));
    const shown = await deleteFromForm(bridge, library);
    expect(screen.getByRole("alert").textContent).toBe("Your logbook changed. Reopen the trip before deleting.");
    expect(shown.onDeleted).not.toHaveBeenCalled();
    expect((screen.getByLabelText("Trip name") as HTMLInputElement).value).toBe(library.trips[0]!.name);
    expect(shown.onBusy.mock.calls).toEqual([[true], [false]]);
  });

  it("is not offered for a new trip or for the dive assignments", async () => {
    const TripEdit = await tripForm(fakeBridge());
    const library = localLibrary();
    const view = render(<TripEdit {...props(library)} trip={{ ...library.trips[0]!, id: "new-trip" }} />);
    expect(screen.queryByRole("button", { name: "Delete trip…" })).toBeNull();
    view.rerender(<TripEdit {...props(library)} trip={library.trips[0]!} assignmentsOnly />);
    expect(screen.queryByRole("button", { name: "Delete trip…" })).toBeNull();
  });
});
