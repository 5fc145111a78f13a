// The frame's cloud sync over a fake bridge and a small cloud: the status texts and dots of the header and
// the account screen, a round started with "Sync now", a failure's sentence, the automatic round, and
// stopping on the way to a view where sync may not run, and a logbook switch that waits for the round.

import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { boundLibrary, localLibrary } from "../library/fixtures/library";
import { fileDive, shaC } from "../library/model/fixtures/dives";
import type { DiveRecord } from "../library/model";
import type { Buddy } from "../library/model/types";
import type { Snapshot } from "../library/snapshot";
import { invitationSentences } from "../edits/invitation";
import { startFrame } from "../testing/startFrame";
import { unsavedChangesHoldSync } from "./useSync";
import { type Answer, cloudBridge, diver, heldManifest, roundKinds, siteLibrary } from "../testing/syncCloud";

const wholeRound = ["manifest", "deletions", "inventoryState", "inventoryManifest"];
const heldRound = ["manifest", "manifest", "deletions", "inventoryState", "inventoryManifest"];
const cloudButton = () => screen.getByRole("button", { name: "Cloud sync" });

/** What the header shows of sync: the logbook's status, the cloud button's title, its dot's class and hidden status. */
function headerSync() {
  const dot = cloudButton().querySelector(".cloud-sync-dot");
  return {
    status: document.querySelector(".header-logbook")!.lastElementChild!.textContent,
    title: cloudButton().title,
    dot: dot?.className ?? null,
    spoken: cloudButton().querySelector(".sr-only")?.textContent ?? null,
  };
}

async function openAccount() {
  fireEvent.click(cloudButton());
  await screen.findByRole("heading", { level: 1, name: diver.email });
  return screen.findByRole("button", { name: "Sync now" });
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("the frame's cloud sync", () => {
  it.each<[string, Answer, string, string | null]>([
    ["a round that ends with nothing left", async () => ({ items: [], nextCursor: null }), "Synced", "cloud-sync-dot synced"],
    ["a round the cloud refuses", () => Promise.reject({ message: "Could not reach your account. Check your connection and retry." }),
      "Sync needs attention", "cloud-sync-dot attention"],
  ])("shows %s in the header and on the account screen", async (_case, manifest, text, dot) => {
    await startFrame(cloudBridge(siteLibrary(), manifest));
    await waitFor(() => expect(headerSync()).toEqual({ status: "Cloud sync", title: "Cloud sync", dot: null, spoken: null }));
    fireEvent.click(await openAccount());
    await waitFor(() => expect(headerSync()).toEqual({ status: text, title: text, dot, spoken: text }));
    const section = screen.getByRole("heading", { name: "Cloud sync" }).parentElement!;
    expect(within(section).getAllByRole("status").map((element) => element.textContent)).toEqual([text]);
    const alert = within(section).queryByRole("alert")?.textContent ?? null;
    expect(alert).toBe(text === "Synced" ? null : "Could not reach your account. Check your connection and retry.");
  });

  it("shows Syncing… with the pulsing dot while a round runs, and no second round for a second press", async () => {
    const manifest = heldManifest();
    const bridge = cloudBridge(siteLibrary(), manifest.answer);
    await startFrame(bridge);
    const sync = await openAccount();
    fireEvent.click(sync);
    await waitFor(() => expect(headerSync()).toEqual({ status: "Syncing…", title: "Syncing…", dot: "cloud-sync-dot syncing", spoken: "Syncing…" }));
    expect((sync as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(sync);
    manifest.release();
    await waitFor(() => expect(headerSync().status).toBe("Synced"));
    expect(roundKinds(bridge)).toEqual(heldRound);
  });

  it.each<[string, Snapshot, boolean, string]>([
    ["a library of this computer", localLibrary(), true, "On this computer"],
    ["a bound library while signed out", siteLibrary(), false, "Sign in to sync"],
  ])("shows no status and starts no round for %s", async (_case, library, signedIn, status) => {
    const bridge = cloudBridge(library, async () => ({ items: [], nextCursor: null }), signedIn);
    await startFrame(bridge);
    await waitFor(() => expect(headerSync()).toEqual({ status, title: "Cloud sync", dot: null, spoken: null }));
    // Longer than the automatic round's delay: the timer set at the load fires first, and its round would
    // have sent its first request before this wait ends.
    await act(() => new Promise((resolve) => setTimeout(resolve, 2500)));
    expect(roundKinds(bridge)).toEqual([]);
  });

  it("says why Sync now starts no round while the screen holds unsaved changes, and starts one once they are gone", async () => {
    const bridge = cloudBridge(siteLibrary(), async () => ({ items: [], nextCursor: null }));
    await startFrame(bridge);
    const sync = await openAccount();
    const name = screen.getByLabelText("New account logbook name");
    fireEvent.change(name, { target: { value: "Travel" } });
    const before = roundKinds(bridge).length;
    fireEvent.click(sync);
    expect(screen.getByText(unsavedChangesHoldSync).getAttribute("role")).toBe("status");
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(roundKinds(bridge)).toHaveLength(before);
    fireEvent.change(name, { target: { value: "" } });
    fireEvent.click(sync);
    await waitFor(() => expect(roundKinds(bridge).length).toBeGreaterThan(before));
    expect(screen.queryByText(unsavedChangesHoldSync)).toBeNull();
  });

  it("says so while offline, with the attention dot", async () => {
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    await startFrame(cloudBridge(siteLibrary(), async () => ({ items: [], nextCursor: null })));
    const text = "Offline · changes saved on this computer";
    await waitFor(() => expect(headerSync()).toEqual({ status: text, title: text, dot: "cloud-sync-dot attention", spoken: text }));
  });

  it("starts the automatic round by itself once the bound library is loaded", async () => {
    const bridge = cloudBridge(siteLibrary(), async () => ({ items: [], nextCursor: null }));
    await startFrame(bridge);
    // The automatic round waits a moment after the library loads, then runs without being asked.
    await waitFor(() => expect(headerSync().status).toBe("Synced"));
    expect(roundKinds(bridge)).toEqual(wholeRound);
  });

  it.each<[string, () => void, boolean]>([
    ["the dive list, where sync may run", () => fireEvent.click(screen.getByRole("button", { name: "Logbook" })), false],
    ["You, where it may not", () => fireEvent.click(screen.getByRole("button", { name: "You" })), true],
  ])("on the way to %s, stops a running round or lets it go on", async (_case, go, stops) => {
    const manifest = heldManifest();
    const bridge = cloudBridge(siteLibrary(), manifest.answer);
    await startFrame(bridge);
    fireEvent.click(await openAccount());
    await waitFor(() => expect(headerSync().status).toBe("Syncing…"));
    go();
    manifest.release();
    await waitFor(() => expect(headerSync().status).toBe(stops ? "Sync paused" : "Synced"));
    expect(roundKinds(bridge)).toEqual(stops ? ["manifest"] : heldRound);
  });

  it.each(["Add tags", "Add buddies"])("stops a running round when %s opens its editor, and syncs again once it closes", async (open) => {
    const manifest = heldManifest();
    const library = { ...siteLibrary(), records: [fileDive(shaC, { startedAt: "2024-07-01T09:00:00Z" })] };
    const bridge = cloudBridge(library, manifest.answer, true, { buddyStatuses: async () => ({ items: [] }) });
    await startFrame(bridge);
    fireEvent.click(await openAccount());
    await waitFor(() => expect(headerSync().status).toBe("Syncing…"));
    // The dive page is a view where sync may run: only the editor stops the round.
    fireEvent.click(screen.getByRole("button", { name: "Logbook" }));
    fireEvent.click(await screen.findByRole("button", { name: "Open →" }));
    fireEvent.click(await screen.findByRole("button", { name: open }));
    manifest.release();
    await waitFor(() => expect(headerSync().status).toBe("Sync paused"));
    expect(roundKinds(bridge)).toEqual(["manifest"]);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    // The stopped round is due again once the editor lets the controller go (after the automatic delay).
    await waitFor(() => expect(roundKinds(bridge).length).toBeGreaterThan(1), { timeout: 10_000 });
  });

  it("syncs a buddy invitation's dive through a round for a session restored at start, before Cloud sync is opened", async () => {
    // The cloud keeps what it is sent; the library is what the saves and commits made of it.
    let library: Snapshot = { ...siteLibrary(), records: [fileDive(shaC, { startedAt: "2024-07-01T09:00:00Z" })] };
    const bridge = cloudBridge(library, async () => ({ items: [], nextCursor: null }), true, {
      uploads: async (request) => (request.uploads as { recordId: string }[])
        .map(({ recordId }) => ({ recordId, result: { revision: "rev-1", pageId: "page-1" } })),
      commit: async (request) => {
        const record = request.record as DiveRecord;
        library = { ...library, revision: library.revision + 1, records: [record],
          sync: { ...library.sync, links: [{ localId: record.id, remoteId: request.remoteId as string }] } };
        return { revision: library.revision, record, remoteId: request.remoteId };
      },
      buddyStatuses: async () => ({ items: [] }),
      inviteBuddy: async (request) => ({ invitation: { id: request.id, state: "pending" }, delivery: "sent" }),
    });
    bridge.answers.set("load_library", async () => structuredClone(library));
    bridge.answers.set("save_dive_buddies", async (args) => {
      const [dive] = library.records;
      library = { ...library, revision: library.revision + 1,
        records: [{ ...dive!, annotations: { tags: [], buddies: args!.buddies as Buddy[] } }] };
      return structuredClone(library);
    });
    await startFrame(bridge);
    fireEvent.click(screen.getByRole("button", { name: "Logbook" }));
    fireEvent.click(await screen.findByRole("button", { name: "Open →" }));
    fireEvent.click(await screen.findByRole("button", { name: "Add buddies" }));
    fireEvent.change(screen.getByLabelText("Buddy name"), { target: { value: "Ana" } });
    fireEvent.click(screen.getByRole("button", { name: "Add name" }));
    fireEvent.click(screen.getByRole("button", { name: "Invite" }));
    const invitation = screen.getByRole("region", { name: /^Invite / });
    fireEvent.change(within(invitation).getByLabelText("Email address"), { target: { value: "ana@example.com" } });
    fireEvent.click(within(invitation).getByRole("button", { name: "Send invitation" }));
    await screen.findByText(invitationSentences.sent);
    expect(roundKinds(bridge)).toContain("uploads");
  });

  it("switches to another logbook only once the round has stopped, over the revision it left", async () => {
    // The round sends the bound library's one dive; its commit waits until released.
    const library = { ...siteLibrary(), records: [fileDive(shaC, { startedAt: "2024-07-01T09:00:00Z" })] };
    const travel = { ...boundLibrary(), revision: 2 * 2 ** 32 };
    let commit = () => {};
    const bridge = cloudBridge(library, async () => ({ items: [], nextCursor: null }), true, {
      logbooks: async () => ({ logbooks: [{ id: travel.logbook!.id, name: "Travel", origin: "account" }] }),
      uploads: async (request) => (request.uploads as { recordId: string }[])
        .map(({ recordId }) => ({ recordId, result: { revision: "rev-1", pageId: "page-1" } })),
      commit: (request) => new Promise((resolve) => (commit = () => resolve({
        revision: library.revision + 1, record: request.record, remoteId: request.remoteId,
      }))),
      switchLogbook: async () => structuredClone(travel),
    });
    await startFrame(bridge);
    fireEvent.click(await openAccount());
    await waitFor(() => expect(roundKinds(bridge)).toContain("commit"));
    fireEvent.click(await screen.findByRole("button", { name: "Open Travel →" }));
    const switches = () => bridge.sent.filter((call) => (call.args?.request as { kind?: string })?.kind === "switchLogbook");
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(switches()).toEqual([]);
    act(() => commit());
    await waitFor(() => expect(switches()).toHaveLength(1));
    expect((switches()[0]!.args!.request as { revision: number }).revision).toBe(library.revision + 1);
    // The new logbook is shown, not overwritten by the round's library.
    await waitFor(() => expect(document.querySelector(".header-logbook")!.textContent).toMatch(/^Travel/));
    expect(library.logbook!.name).not.toMatch(/^Travel/);
  });
});
