// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Snapshot } from "../../library/snapshot";
import { createSyncController } from "./controller";
import { syncStatusText } from "./statusText";
import type { AccountSend } from "./types";

const snapshot: Snapshot = {
  sync: { binding: { userId: "u1", email: "", siteId: "site-1", siteName: "Reef" }, links: [] },
  revision: 1, records: [], drafts: [], trips: [], tripDrafts: [], gear: [], gearServices: [], critters: [], sightings: [],
};

/** A cloud whose every manifest page waits until `release` is called. */
function heldCloud() {
  const waiting: (() => void)[] = [];
  let pages = 0;
  const send: AccountSend = (request) => {
    // An empty inventory: the inventory step after the dives has nothing to do.
    if (request.kind === "deletions") return Promise.resolve({ items: [], nextCursor: null });
    if (request.kind === "inventoryState") return Promise.resolve([]);
    if (request.kind === "inventoryManifest") return Promise.resolve({ items: [], cursor: "" });
    if (request.kind !== "manifest") return Promise.reject(new Error("unexpected"));
    pages += 1;
    return new Promise((resolve) => waiting.push(() => resolve({ items: [], nextCursor: null })));
  };
  return { send, release: () => waiting.splice(0).forEach((go) => go()), pages: () => pages };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("createSyncController", () => {
  it("runs one round at a time and runs a round asked for meanwhile next", async () => {
    vi.useFakeTimers();
    const cloud = heldCloud();
    const running = { current: false };
    const { state, controller } = createSyncController(snapshot, () => {}, {
      enabled: true, automatic: true, paused: false, blocked: false, running, send: cloud.send, delayMs: 10,
    });
    const first = controller.sync();
    expect(running.current).toBe(true);
    expect(syncStatusText(state(), true)).toBe("Syncing…");
    expect(await controller.sync()).toBeNull();
    expect(state().queued).toBe(true);
    cloud.release();
    expect(await first).toMatchObject({ status: "synced" });
    expect(syncStatusText(state(), true)).toBe("Changes waiting to sync");
    await vi.advanceTimersByTimeAsync(10);
    expect(cloud.pages()).toBe(2);
    cloud.release();
    await vi.advanceTimersByTimeAsync(0);
    expect(syncStatusText(state(), true)).toBe("Synced");
  });

  it("keeps the automatic round unscheduled while any hold is on", async () => {
    vi.useFakeTimers();
    const cloud = heldCloud();
    const { controller } = createSyncController(snapshot, () => {}, {
      enabled: true, automatic: true, paused: false, blocked: false, send: cloud.send, delayMs: 10,
    });
    controller.schedule();
    const one = controller.hold();
    const two = controller.hold();
    await vi.advanceTimersByTimeAsync(50);
    expect(cloud.pages()).toBe(0);
    await controller.sync();
    one();
    one();
    await vi.advanceTimersByTimeAsync(50);
    expect(cloud.pages()).toBe(0);
    two();
    await vi.advanceTimersByTimeAsync(10);
    expect(cloud.pages()).toBe(1);
  });

  it("interrupts a running round at its next request and marks it to resume", async () => {
    let pages = 0;
    const send: AccountSend = async () => {
      pages += 1;
      return { items: [], nextCursor: String(pages) };
    };
    const { state, controller } = createSyncController(snapshot, () => {}, {
      enabled: true, automatic: false, paused: false, blocked: false, send,
    });
    const round = controller.sync();
    await controller.interrupt();
    expect(await round).toMatchObject({ status: "stopped" });
    expect(syncStatusText(state(), true)).toBe("Sync paused");
    await controller.interrupt();
  });
});
