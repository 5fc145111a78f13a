// A small cloud for tests of the frame's sync: a signed-in diver, an older site logbook bound to its site with
// nothing in it for a round to send, an empty inventory, and a list of records the test answers.

import { act } from "@testing-library/react";
import { localLibrary, uuid } from "../library/fixtures/library";
import type { Snapshot } from "../library/snapshot";
import { type FakeBridge, fakeBridge } from "./fakeBridge";

export const diver = { id: uuid(10), email: "diver@example.test" };

/** An older site logbook bound to its site, with nothing in it yet for a round to send. */
export function siteLibrary(): Snapshot {
  return {
    ...localLibrary(), records: [], drafts: [], trips: [], tripDrafts: [], gear: [], gearServices: [], critters: [], sightings: [],
    sync: { binding: { userId: diver.id, email: diver.email, siteId: "s-1", siteName: "Home Reef" }, links: [] },
    logbook: { userId: diver.id, id: uuid(5), name: "Old site log", origin: "legacy-site", legacySiteId: "s-1" },
  };
}

export type Answer = (request: Record<string, unknown>) => Promise<unknown>;

/**
 * The bridge of a signed-in diver (or a signed-out one); the cloud's list of records answers through `manifest`,
 * other account requests through `more`. The inventory is empty.
 */
export function cloudBridge(library: Snapshot, manifest: Answer, signedIn = true, more: Record<string, Answer> = {}) {
  const bridge = fakeBridge();
  bridge.answers.set("load_library", async () => structuredClone(library));
  bridge.answers.set("local_logbooks", async () => [library.logbook]);
  const answers: Record<string, Answer> = {
    status: async () => ({ configured: true, notice: null, user: signedIn ? diver : null }),
    sites: async () => ({ items: [{ id: "s-1", name: "Home Reef", experience_key: "dive", access_role: "owner" }] }),
    logbooks: async () => ({ logbooks: [] }),
    manifest,
    deletions: async () => ({ items: [], nextCursor: null }),
    inventoryState: async () => [],
    inventoryManifest: async () => ({ items: [], cursor: "" }),
    ...more,
  };
  bridge.answers.set("account_request", (args) => {
    const request = args!.request as Record<string, unknown>;
    const answer = answers[request.kind as string];
    return answer ? answer(request) : Promise.reject(`unexpected ${String(request.kind)}`);
  });
  return bridge;
}

/** A list of two empty pages, the first of which waits until released. */
export function heldManifest() {
  const waiting: (() => void)[] = [];
  const answer: Answer = (request) => request.cursor === "0"
    ? new Promise((resolve) => waiting.push(() => resolve({ items: [], nextCursor: "1" })))
    : Promise.resolve({ items: [], nextCursor: null });
  return { answer, release: () => act(() => waiting.splice(0).forEach((go) => go())) };
}

const roundRequests = new Set(["manifest", "downloads", "uploads", "commit", "deletions", "applyLogDeletion", "inventoryState", "inventoryManifest"]);

/** The account requests of sync rounds the bridge was sent, by kind, in order. */
export const roundKinds = (bridge: FakeBridge): string[] => bridge.sent.filter((call) => call.name === "account_request")
  .map((call) => (call.args!.request as { kind: string }).kind).filter((kind) => roundRequests.has(kind));
