// The equipment screens over a fake bridge, on a fixed day: the list's counts and filters, the form frame
// (a refused save, a record changed meanwhile, the refresh that keeps the edits), and deletion, which goes
// through the account for an account logbook or a bound library.

import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boundLibrary, localLibrary } from "../library/fixtures/library";
import type { GearItem } from "../library/inventory";
import type { Snapshot } from "../library/snapshot";
import { type FakeBridge, fakeBridge, loadWrapper } from "../testing/fakeBridge";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 1, 12, 0, 0));
});
afterEach(() => vi.useRealTimers());

async function screens(bridge: FakeBridge, native = true) {
  await loadWrapper(bridge, native);
  return import("./screens");
}

const gearItem = (values: Partial<GearItem>): GearItem => ({
  id: "g2", name: "Regulator", category: "regulator", maker: "Apeks", model: "XTX50", serialNumber: "", acquiredOn: "",
  status: "active", notes: "", photoDataUrl: null, serviceDueOn: "", diveIds: [], ...values,
});

function libraryWith(gear: GearItem[], base: Snapshot = localLibrary()): Snapshot {
  return { ...base, gear };
}

const common = (snapshot: Snapshot) => ({
  snapshot, busy: false, syncing: false, onBusy: vi.fn(), onDirty: vi.fn(), onRefresh: vi.fn(async () => {}), onSaved: vi.fn(),
  onCancel: vi.fn(),
});

describe("the gear list", () => {
  it("shows the four counts, the reminder of an item due in 30 days, and the no-match line after a search", async () => {
    const { Gear } = await screens(fakeBridge());
    const library = libraryWith([
      gearItem({ id: "a", name: "Reg", serviceDueOn: "2026-03-31" }),
      gearItem({ id: "b", name: "Old wing", status: "retired", serviceDueOn: "2020-01-01" }),
    ]);
    render(<Gear snapshot={library} onOpen={vi.fn()} onCreate={vi.fn()} />);
    const counts = [...document.querySelectorAll(".records-counts > div")].map((tile) => tile.textContent);
    expect(counts).toEqual(["Active items1", "In service0", "Reminders within 30 days / overdue1", "Retired items1"]);
    expect(screen.getByText("Service in 30 days").className).toBe("reminder-pill reminder-soon");
    expect(screen.queryByText("Old wing")).toBeNull(); // retired items are not current gear
    fireEvent.change(screen.getByLabelText("Search equipment"), { target: { value: "zzz" } });
    expect(screen.getByText("No equipment matches these filters.")).toBeTruthy();
  });

  it("greets a library without gear", async () => {
    const { Gear } = await screens(fakeBridge());
    render(<Gear snapshot={libraryWith([])} onOpen={vi.fn()} onCreate={vi.fn()} />);
    expect(screen.getByRole("heading", { name: "No gear added yet" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Add your first item →" })).toBeTruthy();
  });
});

describe("the form frame on the equipment form", () => {
  const nameField = () => screen.getByLabelText("Equipment name") as HTMLInputElement;
  const save = () => fireEvent.click(screen.getByRole("button", { name: "Save equipment" }));

  it("shows the command's sentence and keeps what was typed when a save is refused", async () => {
    const bridge = fakeBridge();
    bridge.answers.set("save_gear", () => Promise.reject("Give this item a name and keep its details within the field limits."));
    const { GearEdit } = await screens(bridge);
    const props = common(localLibrary());
    render(<GearEdit {...props} item={null} seed={{ category: "fins" }} />);
    fireEvent.change(nameField(), { target: { value: "Jet fins" } });
    expect(props.onDirty).toHaveBeenLastCalledWith(true);
    await act(async () => save());
    expect(screen.getByRole("alert").textContent).toContain("Give this item a name and keep its details within the field limits.");
    expect(nameField().value).toBe("Jet fins");
    expect(props.onSaved).not.toHaveBeenCalled();
    const sent = bridge.sent.find((call) => call.name === "save_gear")!.args as { item: GearItem };
    expect(sent.item).toMatchObject({ name: "Jet fins", category: "fins", status: "active", diveIds: [] });
  });

  it("refuses an item that changed in the snapshot since the form opened, without sending, and keeps the edits", async () => {
    const bridge = fakeBridge();
    const { GearEdit } = await screens(bridge);
    const library = localLibrary();
    const item = library.gear[0]!;
    const props = common(library);
    const view = render(<GearEdit {...props} item={item} seed={null} />);
    fireEvent.change(nameField(), { target: { value: "Travel wing" } });
    const changed = { ...library, gear: [{ ...item, notes: "Changed elsewhere" }] };
    view.rerender(<GearEdit {...props} snapshot={changed} item={item} seed={null} />);
    await act(async () => save());
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toBe(
      "This item changed during sync. Reopen it to review the latest version before saving. Your edits are still shown here.");
    expect(within(alert).queryByRole("button")).toBeNull();
    expect(bridge.sent.some((call) => call.name === "save_gear")).toBe(false);
    expect(nameField().value).toBe("Travel wing");
  });

  it("offers a refresh after a refused save, keeps the edits through it, and saves with the refreshed revision", async () => {
    const bridge = fakeBridge();
    let refusals = 1;
    bridge.answers.set("save_gear", async (args) => {
      if (refusals-- > 0) throw "The library changed in another window. Reload before saving; your current text has been kept.";
      return { ...localLibrary(), revision: (args!.revision as number) + 1 };
    });
    const { GearEdit } = await screens(bridge);
    const library = localLibrary();
    const props = common(library);
    const view = render(<GearEdit {...props} item={library.gear[0]!} seed={null} />);
    fireEvent.change(nameField(), { target: { value: "Travel wing" } });
    await act(async () => save());
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Refresh library, keep edits" })));
    expect(props.onRefresh).toHaveBeenCalledOnce();
    expect(screen.getByRole("status").textContent).toBe("Library refreshed. Your edits are kept; try saving again.");
    expect(nameField().value).toBe("Travel wing");
    const refreshed = { ...library, revision: library.revision + 5 };
    view.rerender(<GearEdit {...props} snapshot={refreshed} item={library.gear[0]!} seed={null} />);
    await act(async () => save());
    expect(props.onSaved).toHaveBeenCalledOnce();
    expect(props.onDirty).toHaveBeenLastCalledWith(false);
    expect(bridge.sent.filter((call) => call.name === "save_gear").map((call) => call.args!.revision)).toEqual([library.revision, refreshed.revision]);
  });

  it("holds the save back while the page is busy, and says so while a sync checkpoint finishes", async () => {
    const bridge = fakeBridge();
    const { GearEdit } = await screens(bridge);
    const props = common(localLibrary());
    const view = render(<GearEdit {...props} busy item={null} seed={null} />);
    fireEvent.change(nameField(), { target: { value: "Mask" } });
    await act(async () => save());
    view.rerender(<GearEdit {...props} syncing item={null} seed={null} />);
    expect(screen.getByRole("button", { name: "Finishing sync…" })).toBeTruthy();
    expect(screen.getByText("Finishing the current sync checkpoint. You can keep editing or cancel.")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Finishing sync…" })));
    expect(bridge.sent).toEqual([]);
  });

  it("disables the save outside the native app", async () => {
    const { GearEdit } = await screens(fakeBridge(), false);
    render(<GearEdit {...common(localLibrary())} item={null} seed={null} />);
    expect((screen.getByRole("button", { name: "Save equipment" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("deleting equipment", () => {
  async function openItem(library: Snapshot, bridge = fakeBridge()) {
    const { GearDetail } = await screens(bridge);
    const props = { ...common(library), onDeleted: vi.fn(), onBack: vi.fn(), onEdit: vi.fn(), onService: vi.fn(), onDive: vi.fn() };
    render(<GearDetail {...props} item={library.gear.find((entry) => entry.id === "g2")!} />);
    return { props, bridge };
  }

  it("offers no deletion for an item with a linked dive", async () => {
    const library = localLibrary();
    const { GearDetail } = await screens(fakeBridge());
    render(<GearDetail {...common(library)} onDeleted={vi.fn()} onBack={vi.fn()} onEdit={vi.fn()} onService={vi.fn()} onDive={vi.fn()}
      item={library.gear[0]!} />);
    expect(screen.queryByRole("button", { name: "Delete equipment…" })).toBeNull();
  });

  it("deletes a local library's item with delete_gear, saying it leaves this computer", async () => {
    const library = libraryWith([gearItem({})]);
    const bridge = fakeBridge();
    bridge.answers.set("delete_gear", async () => ({ ...library, gear: [], gearServices: [], revision: library.revision + 1 }));
    const { props } = await openItem(library, bridge);
    fireEvent.click(screen.getByRole("button", { name: "Delete equipment…" }));
    expect(screen.getByRole("dialog").querySelector("p")!.textContent).toBe(
      "“Regulator” has no linked dives. Its photo, notes, and service history will be permanently deleted from this computer.");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Delete equipment" })));
    expect(bridge.sent.map((call) => [call.name, call.args])).toEqual([["delete_gear", { revision: library.revision, id: "g2" }]]);
    expect(props.onDeleted).toHaveBeenCalledOnce();
  });

  const accountLibrary = (): Snapshot => ({ ...boundLibrary(), sync: { binding: null, links: [] }, accountCheckpoints: [] });
  const siteLibrary = (): Snapshot => ({ ...boundLibrary(), logbook: { ...boundLibrary().logbook!, origin: "local", userId: "" } });

  it.each([
    ["an account logbook", accountLibrary, (library: Snapshot) => ({
      kind: "accountInventory", userId: library.logbook!.userId, logbookId: library.logbook!.id, activation: library.revision,
      request: { kind: "inventoryDelete", revision: library.revision, id: "g2", applyCloudDeletion: false },
    })],
    ["a library bound to a site", siteLibrary, (library: Snapshot) => (
      { kind: "inventoryDelete", revision: library.revision, id: "g2", applyCloudDeletion: false })],
  ])("in %s goes through the account and shows the request's sentence", async (_case, make, expected) => {
    const library = libraryWith([gearItem({})], make());
    const bridge = fakeBridge();
    bridge.answers.set("account_request", () => Promise.reject({ message: "This part of Quorvel is not built yet.", status: null, details: null }));
    const { props } = await openItem(library, bridge);
    fireEvent.click(screen.getByRole("button", { name: "Delete equipment…" }));
    expect(screen.getByRole("dialog").querySelector("p")!.textContent).toBe(
      "“Regulator” has no linked dives. Its photo, notes, and service history will be permanently deleted from your account and this computer.");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Delete equipment" })));
    const sent = bridge.sent.map((call) => call.name);
    expect(sent).toEqual(["account_request"]);
    expect(bridge.sent[0]!.args!.request).toEqual(expected(library));
    expect(screen.getByRole("alert").textContent).toContain("This part of Quorvel is not built yet.");
    expect(screen.getByRole("button", { name: "Refresh library" })).toBeTruthy();
    expect(props.onDeleted).not.toHaveBeenCalled();
  });
});
