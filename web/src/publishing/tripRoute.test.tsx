// Which page a trip opens in, and the trip page's requests over a fake bridge: a trip the bound site knows
// opens on the site page, any other (and every trip of a library without a site) in the trip form; the
// page leads to the form of the local trip it stands for, when there is one, and that form leads back; it
// reads the trip and its media, then sends the layout, the order and an import, showing refusals as the
// native sentence.

import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { newTrip } from "../records/tripRules";
import { type FakeBridge, fakeBridge, loadWrapper } from "../testing/fakeBridge";
import type { TripEditorSeed } from "./editorSeeds";
import { tripRoute } from "./tripRoute";
import type { WorkingCopy } from "./workingCopy";

const local = { ...newTrip(), id: "L1", name: "Red Sea" };
const copy = (values: Partial<WorkingCopy>) => ({ kind: "trip" as WorkingCopy["kind"], id: "T1", siteId: "S1", originKey: null, baseRevision: "r1", ...values });

afterEach(() => vi.unstubAllGlobals());

describe("the page a trip opens in", () => {
  const cases: [string, string, TripEditorSeed, ReturnType<typeof copy>[], ReturnType<typeof tripRoute>][] = [
    ["a local trip without a site", "local", { kind: "trip", id: "L1", trip: local }, [], { page: "form" }],
    ["a local library's copy, even one marked synced", "local", { kind: "trip", id: "T1", trip: null, onSite: true },
      [copy({ siteId: "local" })], { page: "form" }],
    ["a trip the account listed", "S1", { kind: "trip", id: "T9", trip: null, onSite: true }, [], { page: "publishing", tripId: "T9", localTrip: null }],
    ["a synced trip copy opened by its id", "S1", { kind: "trip", id: "T1", trip: null }, [copy({})], { page: "publishing", tripId: "T1", localTrip: null }],
    ["a synced copy opened by its id, a local trip's by its key", "S1", { kind: "trip", id: "T1", trip: null },
      [copy({ originKey: "trip:L1" })], { page: "publishing", tripId: "T1", localTrip: local }],
    ["a synced copy without a key, a local trip's by its id", "S1", { kind: "trip", id: "L1", trip: null },
      [copy({ id: "L1" })], { page: "publishing", tripId: "L1", localTrip: local }],
    ["a local trip whose copy is a site trip", "S1", { kind: "trip", id: "L1", trip: local }, [copy({ originKey: "trip:L1" })],
      { page: "publishing", tripId: "T1", localTrip: local }],
    ["a local trip whose copy was never synced", "S1", { kind: "trip", id: "L1", trip: local },
      [copy({ originKey: "trip:L1", baseRevision: null })], { page: "form" }],
    ["a synced copy of another site", "S1", { kind: "trip", id: "T1", trip: null }, [copy({ siteId: "S2" })], { page: "form" }],
    ["a synced story copy with the id", "S1", { kind: "trip", id: "T1", trip: null }, [copy({ kind: "story" })], { page: "form" }],
    ["a new trip of a bound library", "S1", { kind: "trip", id: "N1", trip: null }, [copy({})], { page: "form" }],
  ];
  it.each(cases)("%s", (_name, site, seed, copies, route) => {
    expect(tripRoute(site, seed, copies, [{ ...local, id: "L2" }, local])).toEqual(route);
  });
});

const tripReply = { series: { kind: "trip", layout: "route-log" }, entries: [{ page_id: "P1", site_id: "S1" }, { page_id: "P2", site_id: "S2" }] };

function tripCloud(bridge: FakeBridge, refuse: string | null = null) {
  bridge.answers.set("account_request", async (args) => {
    const request = args!.request as { kind: string };
    if (request.kind === refuse) throw { message: `${refuse} refused.`, status: null, details: null };
    if (request.kind === "trip") return tripReply;
    if (request.kind === "tripMedia") return { items: [{ id: "M1", filename: "reef.jpg" }] };
    if (request.kind === "importTripMedia") return { src: "https://media.example/reef.jpg" };
    return {};
  });
}
const requests = (bridge: FakeBridge) =>
  bridge.sent.filter((call) => call.name === "account_request").map((call) => call.args!.request);

async function openTrip(bridge: FakeBridge, siteId: string, seed: TripEditorSeed, onOpen = vi.fn()) {
  await loadWrapper(bridge, true);
  const { TripContent } = await import("./TripContent");
  await act(async () => void render(
    <TripContent siteId={siteId} seed={seed} trips={[local]} onBack={vi.fn()} onOpen={onOpen} form={() => <h1>Trip form</h1>} />,
  ));
  return onOpen;
}

describe("opening a trip", () => {
  it("opens a local trip of a library without a site in the form, reading nothing", async () => {
    const bridge = fakeBridge();
    await openTrip(bridge, "local", { kind: "trip", id: "L1", trip: local });
    expect(screen.getByRole("heading", { name: "Trip form" })).toBeTruthy();
    expect(bridge.sent).toEqual([]);
  });

  it("opens a bound library's local trip with a synced copy on the site page, by the copy's id", async () => {
    const bridge = fakeBridge();
    bridge.answers.set("load_working_copies", async () => [copy({ originKey: "trip:L1" })]);
    tripCloud(bridge);
    await openTrip(bridge, "S1", { kind: "trip", id: "L1", trip: local });
    expect(await screen.findByRole("heading", { name: "Trip on your site" })).toBeTruthy();
    expect(requests(bridge)).toEqual([{ kind: "trip", tripId: "T1" }, { kind: "tripMedia", tripId: "T1", offset: 0 }]);
    expect((screen.getByRole("combobox", { name: "Layout" }) as HTMLSelectElement).value).toBe("route-log");
  });

  it("opens the form with the native sentence when the saved copies cannot be read", async () => {
    const bridge = fakeBridge();
    bridge.answers.set("load_working_copies", async () => {
      throw { message: "The library is busy.", status: null, details: null };
    });
    await openTrip(bridge, "S1", { kind: "trip", id: "L1", trip: local });
    expect(screen.getByRole("alert").textContent).toBe("The library is busy.");
    expect(screen.getByRole("heading", { name: "Trip form" })).toBeTruthy();
  });
});

describe("between the site page and the trip form", () => {
  const synced = (bridge: FakeBridge, values: Partial<WorkingCopy>) => {
    bridge.answers.set("load_working_copies", async () => [copy(values)]);
    tripCloud(bridge);
  };
  const link = (name: string) => screen.queryByRole("button", { name });

  it.each<[string, TripEditorSeed, Partial<WorkingCopy>, boolean]>([
    ["a synced local trip", { kind: "trip", id: "L1", trip: local }, { originKey: "trip:L1" }, true],
    ["a synced copy a local trip's key names", { kind: "trip", id: "T1", trip: null }, { originKey: "trip:L1" }, true],
    ["a synced copy of no local trip", { kind: "trip", id: "T1", trip: null }, {}, false],
    ["a trip the account listed", { kind: "trip", id: "T9", trip: null, onSite: true }, {}, false],
  ])("offers the trip details on the site page of %s only with a local trip", async (_name, seed, values, offered) => {
    const bridge = fakeBridge();
    synced(bridge, values);
    const onOpen = await openTrip(bridge, "S1", seed);
    await screen.findByRole("heading", { name: "Trip on your site" });
    expect(link("Trip details") !== null).toBe(offered);
    if (offered) fireEvent.click(link("Trip details")!);
    expect(onOpen.mock.calls).toEqual(offered ? [[{ kind: "trip", id: "L1", trip: local, details: true }]] : []);
  });

  it("opens the details in the form, with the way back to the site page", async () => {
    const bridge = fakeBridge();
    synced(bridge, { originKey: "trip:L1" });
    const onOpen = await openTrip(bridge, "S1", { kind: "trip", id: "L1", trip: local, details: true });
    expect(screen.getByRole("heading", { name: "Trip form" })).toBeTruthy();
    expect(screen.queryByRole("heading", { name: "Trip on your site" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Publishing page" }));
    expect(onOpen).toHaveBeenCalledWith({ kind: "trip", id: "L1", trip: local });
    expect(requests(bridge)).toEqual([]);
  });

  it("offers no site page from the form of a trip never synced", async () => {
    const bridge = fakeBridge();
    synced(bridge, { originKey: "trip:L1", baseRevision: null });
    await openTrip(bridge, "S1", { kind: "trip", id: "L1", trip: local, details: true });
    expect(screen.getByRole("heading", { name: "Trip form" })).toBeTruthy();
    expect(link("Publishing page")).toBeNull();
  });
});

describe("the trip page's actions", () => {
  const listed: TripEditorSeed = { kind: "trip", id: "T9", trip: null, onSite: true };
  const click = async (name: string, index = 0) => act(async () => void fireEvent.click(screen.getAllByRole("button", { name })[index]!));

  it("sends the layout, the new order and an import into the story named", async () => {
    const bridge = fakeBridge();
    tripCloud(bridge);
    await openTrip(bridge, "S1", listed);
    await screen.findByText("reef.jpg");
    await act(async () => void fireEvent.change(screen.getByRole("combobox", { name: "Layout" }), { target: { value: "dive-chapters" } }));
    expect(screen.getByRole("status").textContent).toBe("Layout saved.");
    await click("Move down");
    await click("Save order");
    expect(screen.getByRole("status").textContent).toBe("Order saved.");
    expect(screen.getByRole("button", { name: "Import" })).toHaveProperty("disabled", true);
    await act(async () => void fireEvent.change(screen.getByRole("textbox", { name: "Story to import into" }), { target: { value: "S-story" } }));
    await click("Import");
    expect(screen.getByRole("status").textContent).toBe("Imported: https://media.example/reef.jpg");
    expect(requests(bridge).slice(2)).toEqual([
      { kind: "tripLayout", tripId: "T9", layout: "dive-chapters" },
      { kind: "tripOrder", tripId: "T9", pageIds: ["P2", "P1"] },
      { kind: "importTripMedia", tripId: "T9", itemId: "M1", storyId: "S-story" },
    ]);
  });

  it.each(["tripLayout", "tripOrder"])("shows a refused %s as the native sentence and keeps what was shown", async (kind) => {
    const bridge = fakeBridge();
    tripCloud(bridge, kind);
    await openTrip(bridge, "S1", listed);
    await screen.findByText("reef.jpg");
    if (kind === "tripLayout") {
      await act(async () => void fireEvent.change(screen.getByRole("combobox", { name: "Layout" }), { target: { value: "expedition" } }));
      expect((screen.getByRole("combobox", { name: "Layout" }) as HTMLSelectElement).value).toBe("route-log");
    } else {
      await click("Save order");
    }
    expect(screen.getByRole("status").textContent).toBe(`${kind} refused.`);
  });
});
