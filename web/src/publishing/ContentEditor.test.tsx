// The story editor over a fake bridge: a new story saved, synced and published with the native answers
// shown, a refusal shown as the native sentence with the copy kept, an answer of another site refused, and
// the background save, the story list's merge and the trip order rules.

import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { localLibrary } from "../library/fixtures/library";
import { type FakeBridge, fakeBridge, loadWrapper } from "../testing/fakeBridge";
import { notSavedYet, type WorkingCopy } from "./workingCopy";

const id = "c0000000-0000-4000-8000-000000000001";

function stored(values: Partial<WorkingCopy> = {}): WorkingCopy {
  return {
    automaticAccountSave: false, recovery: null, coverDataUrl: null, mediaBase: null, publishedAt: null, id, kind: "story",
    siteId: "S1", originKey: null, data: { title: "Reef", blocks: [] }, baseData: null, baseRevision: null, revision: 1, ...values,
  };
}

async function editor(bridge: FakeBridge) {
  await loadWrapper(bridge, true);
  const { ContentEditor } = await import("./ContentEditor");
  const props = { siteId: "S1", seed: { kind: "story" as const, id, data: { title: "", blocks: [] } }, onDirty: vi.fn(), onBusy: vi.fn(), onBack: vi.fn() };
  render(<ContentEditor {...props} />);
  // The heading shows while the copy is still opening; the actions only once it is open.
  await screen.findByRole("button", { name: "Sync" });
  return props;
}

const press = async (name: string) => act(async () => void fireEvent.click(screen.getByRole("button", { name })));
const accountKinds = (bridge: FakeBridge) =>
  bridge.sent.filter((call) => call.name === "account_request").map((call) => (call.args!.request as { kind: string }).kind);

afterEach(() => vi.unstubAllGlobals());

describe("the story editor", () => {
  it("saves a new story, then syncs and publishes it, showing the copies the native side answered", async () => {
    const bridge = fakeBridge();
    let copy: WorkingCopy | null = null;
    bridge.answers.set("load_working_copies", async () => (copy ? [copy] : []));
    bridge.answers.set("save_working_copy", async (args) => (copy = { ...(args!.copy as WorkingCopy), revision: (args!.copy as WorkingCopy).revision + 1 }));
    bridge.answers.set("account_request", async (args) => {
      const request = args!.request as { kind: string };
      const base = { ...copy!, baseRevision: "rev-1", baseData: copy!.data, revision: copy!.revision + 1 };
      copy = request.kind === "publishContent" ? { ...base, publishedAt: "2026-12-17T08:00:00Z" } : base;
      return copy;
    });
    const props = await editor(bridge);
    expect(screen.getByText(notSavedYet, { selector: ".content-status" })).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "Night dive" } });
    fireEvent.click(screen.getByRole("button", { name: "Add text block" }));
    fireEvent.change(screen.getByLabelText("Text"), { target: { value: "Octopus." } });
    expect(props.onDirty).toHaveBeenLastCalledWith(true);
    await press("Save");
    const saved = bridge.sent.find((call) => call.name === "save_working_copy")!.args!.copy as WorkingCopy;
    expect(saved).toMatchObject({ id, kind: "story", siteId: "S1", revision: 0, automaticAccountSave: true, data: { title: "Night dive" } });
    expect(saved.data.blocks![0]).toMatchObject({ type: "text", style: "paragraph", content: "Octopus." });
    expect(screen.getByText("Changes saved on this computer")).toBeTruthy();
    await press("Sync");
    expect(screen.getByText("Synced", { selector: ".content-status" })).toBeTruthy();
    await press("Publish");
    expect(screen.getByText("Published", { selector: ".content-status" })).toBeTruthy();
    expect(accountKinds(bridge)).toEqual(["syncContent", "publishContent"]);
    expect(screen.getByRole("button", { name: "Unpublish" })).toBeTruthy();
  });

  it("shows a refusal as the native sentence and keeps the copy", async () => {
    const bridge = fakeBridge();
    bridge.answers.set("load_working_copies", async () => [stored()]);
    bridge.answers.set("account_request", async () => {
      throw { message: "Sync this story before publishing.", status: null, details: null };
    });
    await editor(bridge);
    await press("Publish");
    expect(screen.getByRole("status").textContent).toBe("Sync this story before publishing.");
    expect(screen.getByText("Changes saved on this computer")).toBeTruthy();
  });

  it("refuses an answered copy of another site", async () => {
    const bridge = fakeBridge();
    bridge.answers.set("load_working_copies", async () => [stored()]);
    bridge.answers.set("account_request", async () => stored({ siteId: "S2", baseRevision: "r" }));
    await editor(bridge);
    await press("Sync");
    expect(screen.getByRole("status").textContent).toBe("This working copy belongs to another site.");
  });
});

describe("the background account save", () => {
  it("syncs only the stories marked for it that changed since their sync, until stopped", async () => {
    vi.useFakeTimers();
    const bridge = fakeBridge();
    const changed = stored({ automaticAccountSave: true, baseRevision: "r", baseData: { title: "Old" } });
    const same = stored({ id: "c0000000-0000-4000-8000-000000000002", automaticAccountSave: true, baseRevision: "r", baseData: { title: "Reef", blocks: [] } });
    const unmarked = stored({ id: "c0000000-0000-4000-8000-000000000003", baseRevision: "r", baseData: {} });
    bridge.answers.set("load_working_copies", async () => [changed, same, unmarked, stored({ siteId: "S2", automaticAccountSave: true, baseRevision: "r" })]);
    await loadWrapper(bridge, true);
    const { startBackgroundAccountSave, backgroundSaveInterval } = await import("./backgroundSave");
    const stop = startBackgroundAccountSave("S1");
    await vi.advanceTimersByTimeAsync(backgroundSaveInterval);
    expect(bridge.sent.filter((call) => call.name === "account_request").map((call) => call.args!.request)).toEqual([
      { kind: "syncContent", contentKind: "story", id },
    ]);
    stop();
    await vi.advanceTimersByTimeAsync(backgroundSaveInterval * 3);
    expect(bridge.sent.filter((call) => call.name === "account_request")).toHaveLength(1);
    vi.useRealTimers();
  });
});

describe("the story list and the trip rules", () => {
  it("joins story copies with the site's stories and trips with their copies", async () => {
    const { mergeStoriesAndTrips } = await import("./stories");
    const snapshot = localLibrary();
    const trip = snapshot.trips[0];
    const copies = [stored({ publishedAt: "2026-01-01" }), ...(trip ? [stored({ kind: "trip", id: "t-copy", originKey: `trip:${trip.id}` })] : [])];
    const merged = mergeStoriesAndTrips(snapshot, copies, [{ id, title: "Cloud title" }, { id: "p-2", title: "Only online", publishedAt: null }]);
    expect(merged.stories.map((story) => [story.id, story.title, story.status])).toEqual([
      [id, "Reef", "Published"], ["p-2", "Only online", "On your site"],
    ]);
    if (trip) expect(merged.trips[0]!.copy?.id).toBe("t-copy");
  });

  it("moves a trip story one place and reads an unknown layout as expedition", async () => {
    const { knownLayout, moved } = await import("./TripPublishing");
    expect(moved(["a", "b", "c"], 1, -1)).toEqual(["b", "a", "c"]);
    expect(moved(["a", "b", "c"], 2, 1)).toEqual(["a", "b", "c"]);
    expect(knownLayout("route-log")).toBe("route-log");
    expect(knownLayout("Route Log")).toBe("expedition");
  });
});
