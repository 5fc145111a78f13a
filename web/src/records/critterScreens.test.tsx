// The critter pages: seen and wish list follow the sightings that are not removed, the tabs and search,
// a sighting whose dive is gone, the cards' second line, the pair rule of the sighting form, and the
// first sighting saved with a new critter.

import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { localLibrary } from "../library/fixtures/library";
import { type Critter, critterStatistics, critterSummary, type Sighting } from "../library/inventory";
import type { Snapshot } from "../library/snapshot";
import { type FakeBridge, fakeBridge, loadWrapper } from "../testing/fakeBridge";
import { filterCritters } from "./critterRules";

const critter = (id: string, values: Partial<Critter> = {}): Critter => ({
  id, name: id, scientificName: "", group: "fish", identification: "confirmed", notes: "", photoDataUrl: null, ...values,
});

/** The fixture library's two dives, four critters and their sightings: c1 seen on the first dive, c2 only removed. */
function catalogue(): Snapshot {
  const library = localLibrary();
  const [first, second] = library.records;
  const sighting = (id: string, critterId: string, diveId: string, removed = false): Sighting =>
    ({ id, critterId, diveId, quantity: null, notes: "", removed });
  return {
    ...library,
    critters: [
      critter("c1", { name: "Turtle", scientificName: "Chelonia mydas", group: "reptile" }),
      critter("c2", { name: "Blue blob", identification: "unknown", group: "other" }),
      critter("c3", { name: "Odd shrimp", identification: "tentative", group: "crustacean" }),
      critter("c4", { name: "Manta", group: "shark-ray" }),
    ],
    sightings: [sighting("x1", "c1", first!.id), sighting("x2", "c2", second!.id, true), sighting("x3", "c4", second!.id)],
  };
}

describe("seen and wish list", () => {
  it("counts a critter whose only sighting is removed as on the wish list", () => {
    const library = catalogue();
    expect(critterStatistics(library.critters, library.sightings)).toEqual({ seen: 2, wanted: 2, sightings: 2, dives: 2 });
  });

  it.each([
    ["all", "", "all", ["c1", "c2", "c3", "c4"]],
    ["seen", "", "all", ["c1", "c4"]],
    ["wish", "", "all", ["c2", "c3"]],
    ["unidentified", "", "all", ["c2", "c3"]],
    ["all", "CHELONIA", "all", ["c1"]],
    ["all", "turtle chel", "all", ["c1"]],
    ["all", "", "shark-ray", ["c4"]],
    ["seen", "blob", "all", []],
  ] as const)("tab %s, search %j, group %s keep %j", (tab, search, group, ids) => {
    const library = catalogue();
    expect(filterCritters(library.critters, library.sightings, { tab, search, group }).map((entry) => entry.id)).toEqual(ids);
  });

  it("leaves a sighting whose dive is gone out of the critter's history and statistics", () => {
    const library = catalogue();
    const [, second] = library.records;
    const sightings = [...library.sightings, { id: "x4", critterId: "c1", diveId: "gone", quantity: 1, notes: "", removed: false }];
    const summary = critterSummary("c1", sightings, library.records);
    expect(summary.count).toBe(1);
    expect(summary.first?.id).toBe(library.records[0]!.id);
    expect(summary.last?.id).not.toBe(second!.id);
  });
});

async function screens(bridge: FakeBridge = fakeBridge()) {
  await loadWrapper(bridge, true);
  return import("./screens");
}

const common = (snapshot: Snapshot) => ({
  snapshot, busy: false, syncing: false, onBusy: vi.fn(), onDirty: vi.fn(), onRefresh: vi.fn(async () => {}), onSaved: vi.fn(),
  onCancel: vi.fn(),
});

describe("the critter list", () => {
  it("shows each card's second line and count, and the wish list for a critter seen only in a removed sighting", async () => {
    const { Critters } = await screens();
    render(<Critters snapshot={catalogue()} onOpen={vi.fn()} onCreate={vi.fn()} onSighting={vi.fn()} />);
    const card = (name: string) => within(screen.getByRole("heading", { name }).closest("li")!);
    expect(card("Turtle").getByText("Chelonia mydas")).toBeTruthy();
    expect(card("Turtle").getByText("1 sighting")).toBeTruthy();
    expect(card("Blue blob").getByText("Needs identification")).toBeTruthy();
    expect(card("Blue blob").getByText("On your wish list")).toBeTruthy();
    expect(card("Blue blob").queryByText(/Last seen/)).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "Needs identification" }));
    expect(screen.getAllByRole("heading", { level: 2 }).map((heading) => heading.textContent)).toEqual(["Blue blob", "Odd shrimp"]);
    fireEvent.change(screen.getByLabelText("Search critters"), { target: { value: "zzz" } });
    expect(screen.getByText("No critters match these filters.")).toBeTruthy();
  });

  it("offers no sighting without dives, and greets an empty catalogue", async () => {
    const { Critters } = await screens();
    render(<Critters snapshot={{ ...catalogue(), records: [], sightings: [] }} onOpen={vi.fn()} onCreate={vi.fn()} onSighting={vi.fn()} />);
    expect(screen.queryByRole("button", { name: "Record a sighting" })).toBeNull();
    render(<Critters snapshot={{ ...catalogue(), critters: [], sightings: [] }} onOpen={vi.fn()} onCreate={vi.fn()} onSighting={vi.fn()} />);
    expect(screen.getByRole("heading", { name: "No critters added yet" })).toBeTruthy();
  });
});

describe("the critter page", () => {
  it("lists removed sightings apart, for review, and the wish-list line when no sighting counts", async () => {
    const { CritterDetail } = await screens();
    const library = catalogue();
    const onEditSighting = vi.fn();
    render(<CritterDetail critter={library.critters[1]!} snapshot={library} onBack={vi.fn()} onEdit={vi.fn()} onSighting={vi.fn()}
      onEditSighting={onEditSighting} onDive={vi.fn()} onStory={vi.fn()} />);
    expect(screen.getByText("On your wish list. Record a sighting when you meet on a dive.")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Removed sightings (1)" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Review and restore" }));
    expect(onEditSighting).toHaveBeenCalledWith("x2");
  });
});

describe("the sighting form", () => {
  it("points to a removed sighting of the same pair and refuses to save a second one", async () => {
    const bridge = fakeBridge();
    const { SightingEdit } = await screens(bridge);
    const library = catalogue();
    const onExisting = vi.fn();
    render(<SightingEdit {...common(library)} sighting={null} critterId="c2" diveId={library.records[1]!.id} onExisting={onExisting} />);
    expect(screen.getByText("A removed sighting exists for this pair.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Open existing sighting" }));
    expect(onExisting).toHaveBeenCalledWith("x2");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save sighting" })));
    expect(screen.getByRole("alert").textContent).toBe("A sighting already exists for this critter and dive. Open it below to edit or restore.");
    expect(bridge.sent).toEqual([]);
  });

  it("restores a removed sighting with its count as typed", async () => {
    const bridge = fakeBridge();
    bridge.answers.set("save_sighting", async () => ({ ...catalogue(), revision: catalogue().revision + 1 }));
    const { SightingEdit } = await screens(bridge);
    const library = catalogue();
    const props = common(library);
    render(<SightingEdit {...props} sighting={library.sightings[1]!} critterId="c2" diveId={null} onExisting={vi.fn()} />);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Restore sighting");
    fireEvent.change(screen.getByLabelText("Number observed (optional)"), { target: { value: "3" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Restore sighting" })));
    expect(bridge.sent[0]!.args!.sighting).toEqual({ ...library.sightings[1], quantity: 3, removed: false });
    expect(props.onSaved).toHaveBeenCalledOnce();
  });

  it("refuses a count out of range with the check's sentence, keeping the count typed", async () => {
    const bridge = fakeBridge();
    const { SightingEdit } = await screens(bridge);
    const library = catalogue();
    render(<SightingEdit {...common(library)} sighting={null} critterId="c3" diveId={library.records[0]!.id} onExisting={vi.fn()} />);
    const count = screen.getByLabelText("Number observed (optional)") as HTMLInputElement;
    fireEvent.change(count, { target: { value: "0" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save sighting" })));
    expect(screen.getByRole("alert").textContent).toContain("Enter a whole number from 1 to 1,000,000, or leave the count unknown.");
    expect(count.value).toBe("0");
    expect(bridge.sent).toEqual([]);
  });
});

describe("the critter form", () => {
  it("saves a new critter opened from a dive with its first sighting of that dive", async () => {
    const bridge = fakeBridge();
    bridge.answers.set("save_critter", async () => ({ ...catalogue(), revision: catalogue().revision + 1 }));
    const { CritterEdit } = await screens(bridge);
    const library = catalogue();
    render(<CritterEdit {...common(library)} critter={null} diveId={library.records[0]!.id} />);
    fireEvent.change(screen.getByLabelText("Common name or working label"), { target: { value: "Frogfish" } });
    fireEvent.change(screen.getByLabelText("Sighting notes"), { target: { value: "On the sponge" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save critter & sighting" })));
    const args = bridge.sent[0]!.args as { critter: Critter; sighting: Sighting };
    expect(args.critter).toMatchObject({ name: "Frogfish", group: "other", identification: "unknown" });
    expect(args.sighting).toMatchObject({ critterId: args.critter.id, diveId: library.records[0]!.id, quantity: null, notes: "On the sponge", removed: false });
  });

  it("starts a critter without a dive on the wish list and sends no sighting", async () => {
    const bridge = fakeBridge();
    bridge.answers.set("save_critter", async () => ({ ...catalogue(), revision: catalogue().revision + 1 }));
    const { CritterEdit } = await screens(bridge);
    render(<CritterEdit {...common(catalogue())} critter={null} diveId={null} />);
    expect(screen.getByText("This critter starts on your wish list. Record a sighting to add it to Seen.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Common name or working label"), { target: { value: "Nudibranch" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save critter" })));
    expect(bridge.sent[0]!.args!.sighting).toBeNull();
  });
});
