// @vitest-environment node
// The frame's logbook sync over a fake command bridge: which frames run the engine's round, what a run sends,
// and what it answers when the round ends early.
import { describe, expect, it } from "vitest";
import { cloudFingerprint } from "../account/sync/cloudForm";
import { fileDive, shaA } from "../library/model/fixtures/dives";
import type { DiveRecord } from "../library/model";
import type { Snapshot } from "../library/snapshot";
import { frameLogbookSync } from "./logbookSync";

const dive = fileDive(shaA, { title: "Reef A" });

function library(bound: boolean, records: DiveRecord[] = [dive], revision = 7): Snapshot {
  return {
    sync: { binding: bound ? { userId: "u1", email: "", siteId: "site-1", siteName: "Reef" } : null, links: [] },
    revision, records,
    drafts: [], trips: [], tripDrafts: [], gear: [], gearServices: [], critters: [], sightings: [],
  } as Snapshot;
}

/** The native side as the frame's bridge reaches it: `fault` answers one request kind with that failure. */
function bridge(stored: Snapshot, fault?: { kind: string; reason: unknown }) {
  const sent: string[] = [];
  let loads = 0;
  const invoke = async (name: string, args: Record<string, unknown>): Promise<unknown> => {
    if (name === "load_library") {
      loads += 1;
      return { ...stored, revision: stored.revision + loads };
    }
    if (name !== "account_request") throw new Error(`unexpected ${name}`);
    const request = args.request as Record<string, unknown>;
    const kind = request.kind as string;
    sent.push(kind);
    if (fault?.kind === kind) throw fault.reason;
    if (kind === "manifest") return { items: [], nextCursor: null };
    if (kind === "deletions") return { items: [], nextCursor: null };
    if (kind === "inventoryState") return [];
    if (kind === "inventoryManifest") return { items: [], cursor: "" };
    if (kind === "uploads") {
      return (request.uploads as { recordId: string }[]).map(({ recordId }) =>
        ({ recordId, result: { recordId, pageId: `page-${recordId}`, revision: "rev-1" } }));
    }
    if (kind === "commit") return { revision: (request.revision as number) + 1, record: request.record, remoteId: request.remoteId };
    if (kind === "accountRecords") return { logbookId: request.logbookId, generation: "g-1", items: [], nextCursor: null };
    if (kind === "accountRecord") return { logbookId: request.logbookId, recordId: request.recordId, revision: "00000000-0000-4000-8000-000000000009" };
    if (kind === "commitAccountRecord") return { revision: (request.revision as number) + 1, record: request.record, checkpoint: request.checkpoint };
    if (kind === "accountInventory") return (request.request as { kind: string }).kind === "inventoryState" ? [] : { items: [], cursor: "" };
    throw new Error(`unexpected ${kind}`);
  };
  return { sent, invoke, loads: () => loads };
}

function frame(shown: Snapshot, signedIn: boolean, fault?: { kind: string; reason: unknown }) {
  const native = bridge(shown, fault);
  const reloaded: Snapshot[] = [];
  const sync = frameLogbookSync({
    invoke: native.invoke,
    reload: async () => {
      const snapshot = (await native.invoke("load_library", {})) as Snapshot;
      reloaded.push(snapshot);
      return snapshot;
    },
    snapshot: () => shown,
    signedIn: () => signedIn,
  });
  return { ...native, sync, reloaded };
}

describe("the frame's logbook sync", () => {
  it("runs the engine's round for a bound, signed-in frame and answers the library reloaded after it", async () => {
    const world = frame(library(true), true);
    const outcome = await world.sync.run();
    expect(world.sent).toEqual(["manifest", "uploads", "commit", "deletions", "inventoryState", "inventoryManifest"]);
    expect(outcome).toMatchObject({ stopped: false, issues: [] });
    // The round's own load, then the frame's reload after it: the answer is the reload.
    expect(world.loads()).toBe(2);
    expect(outcome.snapshot).toBe(world.reloaded[0]);
  });

  it("runs an account logbook's round though it is bound to no site: its records, then its inventory through the account", async () => {
    const logbook = { userId: "00000000-0000-4000-8000-000000000001", id: "00000000-0000-4000-8000-000000000002" };
    const world = frame({ ...library(false), logbook: { ...logbook, name: "Travel", origin: "account", legacySiteId: null } }, true);
    const outcome = await world.sync.run();
    expect(outcome.message).toBeUndefined();
    expect(world.sent).toEqual(["accountRecords", "accountRecord", "commitAccountRecord", "accountInventory", "accountInventory"]);
    expect(outcome).toMatchObject({ stopped: false, issues: [] });
  });

  it.each([
    ["bound to no site", library(false), true],
    ["with nobody signed in", library(true), false],
  ])("stops at once, sending nothing, for a frame %s", async (_, shown, signedIn) => {
    const world = frame(shown, signedIn);
    const outcome = await world.sync.run();
    expect(outcome).toEqual({ stopped: true, issues: [], snapshot: shown });
    expect(world.sent).toEqual([]);
    expect(world.loads()).toBe(0);
  });

  it.each([
    ["a structured failure", { message: "The cloud did not answer in time.", status: 0 }, "The cloud did not answer in time."],
    ["a plain sentence", "The local library stopped before the round ended.", "The local library stopped before the round ended."],
  ])("ends a round failed by %s as stopped with the engine's sentence, the logbook unsettled", async (_, reason, message) => {
    const world = frame(library(true), true, { kind: "uploads", reason });
    const outcome = await world.sync.run();
    expect(outcome).toMatchObject({ stopped: true, issues: [{ diveId: null }], message });
    expect(world.sent).not.toContain("commit");
    expect(outcome.snapshot).toBe(world.reloaded[0]);
  });

  it("shares one round between runs asked for together", async () => {
    const world = frame(library(true), true);
    const [first, second] = await Promise.all([world.sync.run(), world.sync.run()]);
    expect(second).toBe(first);
    expect(world.sent.filter((kind) => kind === "manifest")).toHaveLength(1);
  });

  it("fingerprints a record as the cloud checkpoints do, signed in or not", async () => {
    expect(await frame(library(false), false).sync.fingerprint(dive)).toBe(cloudFingerprint(dive));
  });
});
