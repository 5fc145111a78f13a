// The dive page over a fake bridge: its sections in order, the ends of the dive order, a dive without a
// profile or position, the failures of neighbours not built yet, and media actions that let go of busy.

import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeBridge, fakeBridge, loadWrapper } from "../../testing/fakeBridge";
import { localLibrary } from "../fixtures/library";
import type { DiveRecord } from "../model";
import { fileDive, shaC } from "../model/fixtures/dives";
import type { DivePageProps } from "../screens";
import type { Snapshot } from "../snapshot";

const notBuilt = "This part of Quorvel is not built yet.";

// jsdom lays nothing out; the place map asks for tiles only with a size.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(512);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(420);
});

function library(): Snapshot {
  const snapshot = localLibrary();
  const [first, second] = snapshot.records as [DiveRecord, DiveRecord];
  const placed = (record: DiveRecord, number: number, title: string): DiveRecord => ({
    ...record, sidecar: {
      ...record.sidecar, title, dive: { ...record.sidecar.dive, number },
      site: { name: "Blue Hole", region: "Dahab", position: { lat: 28.5722, lng: 34.5375 }, positionSource: "dive-file", sharePosition: false },
    },
  });
  const bare = fileDive(shaC, { profile: null, startedAt: "2024-06-03T09:00:00Z", title: "Pool" });
  return { ...snapshot, records: [placed(first, 1, "North wall"), placed(second, 2, "Arch"), { ...bare, sidecar: { ...bare.sidecar, dive: { ...bare.sidecar.dive, number: 3 } } }] };
}

async function renderPage(bridge: FakeBridge | null, index: number, fields: Partial<DivePageProps> = {}) {
  if (bridge) await loadWrapper(bridge, true);
  else vi.resetModules();
  const { DivePage } = await import("./DivePage");
  const snapshot = library();
  const ids = snapshot.records.map((record) => record.id);
  const props: DivePageProps = {
    record: snapshot.records[index]!, snapshot, busy: false, syncing: false, previous: ids[index - 1] ?? null, next: ids[index + 1] ?? null,
    backView: "Logbook", onBack: vi.fn(), onEdit: vi.fn(), onStory: vi.fn(), onTrip: vi.fn(), onDive: vi.fn(), onSaved: vi.fn(),
    onDeleted: vi.fn(), onRefresh: vi.fn(async () => {}), onBusy: vi.fn(), ...fields,
  };
  render(<DivePage {...props} />);
  return props;
}

const button = (name: string | RegExp) => screen.getByRole<HTMLButtonElement>("button", { name });

describe("the dive page", () => {
  it("shows the sections of a dive with a position and a profile, and steps to its neighbours", async () => {
    const props = await renderPage(null, 1);
    const nav = within(screen.getByRole("navigation", { name: "Dive navigation" }));
    expect(nav.getByText("Dive 2")).toBeTruthy();
    expect(button("← Previous log").title).toBe("North wall · 01/06/2024");
    expect(button("Next log →").title).toBe("Pool · 03/06/2024");
    fireEvent.click(button("← Previous log"));
    expect(props.onDive).toHaveBeenCalledWith(props.snapshot.records[0]!.id);
    expect(screen.getByText("02/06/2024 · Private dive log")).toBeTruthy();
    expect(screen.getByRole("region", { name: "Dive site map" })).toBeTruthy();
    expect(document.querySelectorAll(".dive-map-marker")).toHaveLength(1);
    expect(screen.getByText("28.5722°, 34.5375°")).toBeTruthy();
    expect(screen.getByText("OPEN CIRCUIT")).toBeTruthy();
    expect(screen.getByText("End time uses the final recorded profile sample.")).toBeTruthy();
    expect(screen.getByText("Live cursor", { exact: false })).toBeTruthy();
    expect(screen.getByText("No buddies recorded.")).toBeTruthy();
    expect(screen.getByText("This dive is not part of a trip yet.")).toBeTruthy();
    expect(screen.getByText("Turn your notes and moments into a story.")).toBeTruthy();
    expect(screen.getByText("Add photos or clips to revisit the dive as you scrub its profile.")).toBeTruthy();
  });

  it("disables previous on the first dive, and while busy", async () => {
    await renderPage(null, 0, { busy: true });
    expect(button("← Previous log").disabled).toBe(true);
    expect(button("← Previous log").title).toBe("First log");
    expect(button("Next log →").disabled).toBe(true);
  });

  it("takes a dive without profile or position from its runtime, with the place's invitation", async () => {
    await renderPage(null, 2);
    expect(screen.getByText("No dive profile available")).toBeTruthy();
    expect(screen.getByText("End time is calculated from the logged runtime.")).toBeTruthy();
    expect(screen.getByText("Put this dive on the map")).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Dive site map" })).toBeNull();
    expect(button("Next log →").title).toBe("Last log");
  });

  it("shows a trip card of the local trip that lists the dive, and the draft as the story", async () => {
    const props = await renderPage(null, 0);
    const card = within(document.querySelector<HTMLElement>(".trip-card")!);
    expect(card.getByText("Red Sea")).toBeTruthy();
    expect(card.getByText("01/06/2024 – 08/06/2024")).toBeTruthy();
    fireEvent.click(card.getByRole("button", { name: "Open trip →" }));
    expect(props.onTrip).toHaveBeenCalledWith("t1");
    await waitFor(() => expect(screen.getAllByRole("button", { name: "Edit story →" })).toHaveLength(2));
    expect(screen.getByText("Calm reef")).toBeTruthy();
    expect(screen.getByText("Draft")).toBeTruthy();
  });
});

describe("the dive page inside the shell", () => {
  function unbuiltBridge() {
    const bridge = fakeBridge();
    for (const name of ["load_log_media", "load_working_copies", "pick_log_media"]) bridge.answers.set(name, () => Promise.reject(notBuilt));
    return bridge;
  }

  it("shows the neighbours' missing commands with Retry, among the moments and in the story panel", async () => {
    const props = await renderPage(unbuiltBridge(), 1);
    const moments = within(document.querySelector<HTMLElement>(".dive-moments")!);
    expect((await moments.findByRole("alert")).textContent).toBe(`${notBuilt} Retry`);
    const story = within(document.querySelector<HTMLElement>(".dive-story")!);
    expect((await story.findByRole("alert")).textContent).toBe("Could not load this story’s saved edits. Retry");
    fireEvent.click(moments.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(props.onRefresh).toHaveBeenCalledTimes(1));
  });

  it("shows a failed media action among the moments and lets go of busy and sync", async () => {
    const release = vi.fn();
    const props = await renderPage(unbuiltBridge(), 1, { reserveSync: () => release, waitForSync: async () => library() });
    fireEvent.click(button("+ Add media"));
    await waitFor(() => expect(release).toHaveBeenCalledTimes(1));
    expect(vi.mocked(props.onBusy).mock.calls).toEqual([[true], [false]]);
    expect(within(document.querySelector<HTMLElement>(".dive-moments")!).getByRole("alert").textContent).toBe(`${notBuilt} Retry`);
  });

  it("waits for sync with a way out; cancelling drops the action silently and the page stays usable", async () => {
    const bridge = unbuiltBridge();
    const release = vi.fn();
    const props = await renderPage(bridge, 1, { syncing: true, reserveSync: () => release, waitForSync: () => new Promise(() => {}) });
    fireEvent.click(button("+ Add media"));
    expect(await screen.findByText("Finishing sync before adding media… You can cancel or keep browsing.", { exact: false })).toBeTruthy();
    expect(button("Next log →").disabled).toBe(false);
    await act(async () => fireEvent.click(button("Cancel media action")));
    await waitFor(() => expect(release).toHaveBeenCalledTimes(1));
    expect(screen.queryByText("Finishing sync", { exact: false })).toBeNull();
    expect(bridge.sent.some((call) => call.name === "pick_log_media")).toBe(false);
    expect(props.onBusy).not.toHaveBeenCalled();
    expect(props.onSaved).not.toHaveBeenCalled();
  });

  it("shares the dive's photos in the social post, keeping its drafts under the dive's key", async () => {
    const bridge = fakeBridge();
    const stored = { capturedAt: null, elapsedSeconds: null, thumbnail: "", source: null, availability: "available" };
    bridge.answers.set("load_log_media", async () => [
      { id: "m1", filename: "reef.jpg", mime: "image/jpeg", ...stored },
      { id: "m2", filename: "clip.mp4", mime: "video/mp4", ...stored },
    ]);
    bridge.answers.set("load_working_copies", async () => []);
    const props = await renderPage(bridge, 1);
    fireEvent.click(await screen.findByRole("button", { name: "Share photos" }));
    const dialog = within(screen.getByRole("dialog", { name: "Prepare a social post" }));
    expect(dialog.getByRole("checkbox", { name: "reef.jpg" })).toBeTruthy();
    expect(dialog.queryByRole("checkbox", { name: "clip.mp4" })).toBeNull();
    const keys = Object.keys(localStorage).filter((key) => key.startsWith("vesk:share:v1:"));
    expect(keys).toHaveLength(1);
    expect(keys[0]).toMatch(new RegExp(`^vesk:share:v1:(logbook-[0-9a-f-]+|legacy):\\1:${props.record.id}$`));
    fireEvent.click(dialog.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog", { name: "Prepare a social post" })).toBeNull();
  });

  it("prepares the previews of picked files, adopting each snapshot, and names the file it could not draw", async () => {
    const bridge = fakeBridge();
    const picked = { ...library(), revision: 8 };
    const referenced = { capturedAt: null, elapsedSeconds: null, thumbnail: "", source: { path: "/media/card/reef.jpg", volumeName: "CARD" } };
    bridge.answers.set("pick_log_media", async () => picked);
    bridge.answers.set("load_log_media", async () => [
      { id: "m1", filename: "reef.jpg", mime: "image/jpeg", ...referenced, availability: "available" },
      { id: "m2", filename: "far.jpg", mime: "image/jpeg", ...referenced, availability: "disk-offline" },
    ]);
    bridge.answers.set("load_working_copies", async () => []);
    bridge.answers.set("preview_log_media", async () => ({ path: "/media/card/reef.jpg", size: 1000 }));
    bridge.answers.set("read_log_media_range", async () => "");
    // jsdom decodes no image: the photo cannot be drawn, so it is named and nothing is stored.
    const props = await renderPage(bridge, 1);
    fireEvent.click(button("+ Add media"));
    expect(await screen.findByText(
      "Files are referenced, but previews could not be prepared for: reef.jpg. Select those files again to retry.")).toBeTruthy();
    expect(vi.mocked(props.onSaved).mock.calls.map(([snapshot]) => snapshot.revision)).toEqual([8, 8]);
    expect(bridge.sent.filter((call) => call.name === "preview_log_media").map((call) => call.args)).toEqual([{ revision: 8, id: "m1" }]);
    expect(bridge.sent.some((call) => call.name === "cache_log_media_preview")).toBe(false);
    expect(vi.mocked(props.onBusy).mock.calls).toEqual([[true], [false]]);
    expect(screen.getAllByText("CARD · Disk offline")).toHaveLength(1);
  });

  it("links a moment at a typed time within the dive", async () => {
    const bridge = fakeBridge();
    bridge.answers.set("load_log_media", async () => [
      { id: "m1", filename: "IMG_0001.JPG", mime: "image/jpeg", capturedAt: null, elapsedSeconds: null, thumbnail: "", source: null, availability: "available" },
    ]);
    bridge.answers.set("load_working_copies", async () => []);
    bridge.answers.set("read_log_media", async () => ({ dataUrl: "data:image/jpeg;base64,AAAA" }));
    bridge.answers.set("change_log_media", () => Promise.reject("The library changed in another window. Reload before saving; your current text has been kept."));
    const props = await renderPage(bridge, 1);
    fireEvent.doubleClick(await screen.findByRole("button", { name: /IMG_0001\.JPG/ }));
    expect(button("Share photos")).toBeTruthy();
    const dialog = within(screen.getByRole("dialog", { name: "IMG_0001.JPG" }));
    expect(dialog.getByText("No matching capture time. Choose a time below to link this moment.")).toBeTruthy();
    const entry = dialog.getByPlaceholderText("00:00");
    fireEvent.change(entry, { target: { value: "65:00" } });
    expect(dialog.getByRole("alert").textContent).toBe("Enter minutes:seconds from 00:00 to 40:00.");
    fireEvent.change(entry, { target: { value: "12:30" } });
    expect(dialog.queryByRole("alert")).toBeNull();
    fireEvent.click(dialog.getByRole("button", { name: "Link at 12:30" }));
    await waitFor(() => expect(bridge.sent.find((call) => call.name === "change_log_media")?.args).toMatchObject({ id: "m1", remove: false, seconds: 750 }));
    await waitFor(() => expect(vi.mocked(props.onBusy).mock.calls).toEqual([[true], [false]]));
    expect(await screen.findByText("The library changed in another window.", { exact: false })).toBeTruthy();
  });
});
