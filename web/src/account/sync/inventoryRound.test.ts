import { describe, expect, it } from "vitest";
import { type InventoryData, type InventoryEntry, normalizeInventoryData } from "../../library/inventory";
import { localLibrary, userId } from "../../library/fixtures/library";
import type { Snapshot } from "../../library/snapshot";
import { inventoryKey, inventoryRevision } from "./inventoryPlan";
import { deletedWithChanges, inventorySender, runInventoryRound, waitingForDives } from "./inventoryRound";

// The cloud's inventory and the library's side of the six requests, kept as the native side and the cloud keep them.
interface CloudItem { data: InventoryData; revision: string; deleted: boolean }

class FakeCloud {
  items = new Map<string, CloudItem>();
  requests: Record<string, unknown>[] = [];
  /** Called before a write is answered: another device's change lands first. */
  beforeWrite?: () => void;

  put(data: InventoryData) {
    this.items.set(inventoryKey(data.kind, data.item.id), { data, revision: inventoryRevision(data), deleted: false });
  }
}

const refusal = (status: number, code?: string) => ({ message: "The account request failed.", status, details: { code } });

class FakeLibrary {
  states = new Map<string, { remote: InventoryEntry; local: InventoryData; mappedDiveIds: string[] }>();
  constructor(public snapshot: Snapshot, readonly cloud: FakeCloud) {}

  readonly send = async (request: Record<string, unknown>): Promise<unknown> => {
    const cloud = this.cloud;
    cloud.requests.push(request);
    const key = (kind: unknown, id: unknown) => inventoryKey(String(kind), String(id));
    switch (request.kind) {
      case "inventoryState":
        return structuredClone([...this.states.values()]);
      case "inventoryManifest": {
        // One item a page, so that paging is exercised.
        const all = [...cloud.items.values()];
        const start = request.cursor === "" ? 0 : Number(request.cursor);
        const items = all.slice(start, start + 1).map(({ data, revision, deleted }) =>
          ({ kind: data.kind, id: data.item.id, revision, ...(deleted ? { deleted: true } : {}) }));
        return { items, cursor: start + 1 < all.length ? String(start + 1) : null };
      }
      case "inventoryRead": {
        const item = cloud.items.get(key(request.inventoryKind, request.id));
        if (!item) throw refusal(404);
        if (item.deleted) throw refusal(410, "inventory_deleted");
        return structuredClone({ kind: item.data.kind, id: item.data.item.id, data: item.data, revision: item.revision });
      }
      case "inventoryWrite": {
        cloud.beforeWrite?.();
        const data = request.data as InventoryData;
        const found = cloud.items.get(key(data.kind, data.item.id));
        if ((found?.revision ?? null) !== request.expectedRevision) throw refusal(409);
        cloud.put(structuredClone(data));
        const stored = cloud.items.get(key(data.kind, data.item.id))!;
        return structuredClone({ kind: data.kind, id: data.item.id, data: stored.data, revision: stored.revision });
      }
      case "inventoryCommit": {
        if (request.revision !== this.snapshot.revision) throw { message: "The library changed.", status: null, details: null };
        const local = request.local as InventoryData;
        const links = local.kind === "gear" ? local.item.diveIds : local.sightings.map((s) => s.diveId);
        const toCloud = new Map(this.snapshot.sync.links.map((link) => [link.localId, link.remoteId]));
        this.states.set(key(local.kind, local.item.id), {
          remote: request.remote as InventoryEntry, local, mappedDiveIds: links.map((id) => toCloud.get(id)!),
        });
        return this.apply(local);
      }
      case "inventoryDelete": {
        const item = cloud.items.get(key("gear", request.id));
        if (!item?.deleted) throw { message: "This equipment has not been deleted from your account.", status: null, details: null };
        this.states.delete(key("gear", request.id));
        const snapshot = this.snapshot;
        return this.replace({ ...snapshot, gear: snapshot.gear.filter((g) => g.id !== request.id),
          gearServices: snapshot.gearServices.filter((s) => s.gearId !== request.id) });
      }
    }
    throw new Error(`unexpected ${String(request.kind)}`);
  };

  private apply(local: InventoryData): Snapshot {
    const s = this.snapshot;
    if (local.kind === "gear") {
      return this.replace({ ...s, gear: [...s.gear.filter((g) => g.id !== local.item.id), local.item],
        gearServices: [...s.gearServices.filter((v) => v.gearId !== local.item.id), ...local.services] });
    }
    return this.replace({ ...s, critters: [...s.critters.filter((c) => c.id !== local.item.id), local.item],
      sightings: [...s.sightings.filter((v) => v.critterId !== local.item.id), ...local.sightings] });
  }
  private replace(next: Snapshot): Snapshot {
    this.snapshot = structuredClone({ ...next, revision: next.revision + 1 });
    return structuredClone(this.snapshot);
  }
}

/** The fixture library on a site, both its dives linked to the cloud records r1 and r2. */
function siteLibrary(options: { empty?: boolean; linked?: number } = {}): Snapshot {
  const library = localLibrary();
  const ids = library.records.map((record) => record.id);
  const links = ids.slice(0, options.linked ?? 2).map((localId, i) => ({ localId, remoteId: `r${i + 1}` }));
  return {
    ...library, sync: { binding: { userId, email: "", siteId: "s1", siteName: "Reef" }, links },
    logbook: { ...library.logbook!, userId, origin: "legacy-site", legacySiteId: "s1" },
    ...(options.empty ? { gear: [], gearServices: [], critters: [], sightings: [] } : {}),
  };
}

describe("runInventoryRound", () => {
  it("sends this computer's new items, and a second library on the same cloud brings them in with their services", async () => {
    const cloud = new FakeCloud();
    const first = new FakeLibrary(siteLibrary(), cloud);
    const sent = await runInventoryRound(first.send, first.snapshot);
    expect([sent.sent, sent.received, sent.committed, sent.attention]).toEqual([2, 0, 2, []]);
    const wing = cloud.items.get("gear/g1")!.data;
    expect(wing.kind === "gear" && wing.item.diveIds).toEqual(["r1", "r2"]);  // sent as the cloud names the dives

    const second = new FakeLibrary(siteLibrary({ empty: true }), cloud);
    const brought = await runInventoryRound(second.send, second.snapshot);
    expect([brought.sent, brought.received]).toEqual([0, 2]);
    const ids = second.snapshot.records.map((record) => record.id);
    expect(brought.snapshot.gear.map((g) => [g.id, g.diveIds])).toEqual([["g1", ids]]);
    expect(brought.snapshot.gearServices.map((s) => s.id)).toEqual(["s1"]);
    expect(brought.snapshot.sightings.map((s) => [s.id, s.diveId])).toEqual([["x1", ids[0]]]);

    cloud.requests = [];
    const again = await runInventoryRound(second.send, brought.snapshot);
    expect([again.sent, again.received, cloud.requests.map((r) => r.kind)])
      .toEqual([0, 0, ["inventoryState", "inventoryManifest", "inventoryManifest"]]);
  });

  it("drops cloud links to dives this library does not have", async () => {
    const cloud = new FakeCloud();
    const first = new FakeLibrary(siteLibrary(), cloud);
    await runInventoryRound(first.send, first.snapshot);
    const partial = new FakeLibrary(siteLibrary({ empty: true, linked: 1 }), cloud);
    const { snapshot } = await runInventoryRound(partial.send, partial.snapshot);
    expect(snapshot.gear[0]!.diveIds).toEqual([snapshot.records[0]!.id]);
  });

  it("holds back an item whose dives have no cloud identity yet", async () => {
    const cloud = new FakeCloud();
    const library = new FakeLibrary(siteLibrary({ linked: 1 }), cloud);
    const result = await runInventoryRound(library.send, library.snapshot);
    expect(result.attention).toEqual([{ kind: "gear", id: "g1", message: waitingForDives }]);
    expect([...cloud.items.keys()]).toEqual(["critter/c1"]);
  });

  it("writes a change made here with the stored revision, and after a 409 reads once and merges", async () => {
    const cloud = new FakeCloud();
    const library = new FakeLibrary(siteLibrary(), cloud);
    await runInventoryRound(library.send, library.snapshot);
    const stored = cloud.items.get("gear/g1")!.revision;
    const mine = structuredClone(library.snapshot);
    mine.gear[0]!.notes = "Serviced in May";
    library.snapshot = mine;
    cloud.beforeWrite = () => {
      cloud.beforeWrite = undefined;
      const theirs = structuredClone(cloud.items.get("gear/g1")!.data) as Extract<InventoryData, { kind: "gear" }>;
      theirs.item.maker = "Acme";
      cloud.put(normalizeInventoryData(theirs));
    };
    cloud.requests = [];
    const result = await runInventoryRound(library.send, mine);
    const writes = cloud.requests.filter((r) => r.kind === "inventoryWrite").map((r) => r.expectedRevision);
    expect(writes[0]).toBe(stored);
    expect(writes).toHaveLength(2);
    const held = cloud.items.get("gear/g1")!.data as Extract<InventoryData, { kind: "gear" }>;
    expect([held.item.notes, held.item.maker, result.merged]).toEqual(["Serviced in May", "Acme", 1]);
    expect(result.snapshot.gear[0]!.maker).toBe("Acme");
  });

  it("commits no cloud copy whose revision is not the digest of its data", async () => {
    const cloud = new FakeCloud();
    const first = new FakeLibrary(siteLibrary(), cloud);
    await runInventoryRound(first.send, first.snapshot);
    cloud.items.get("gear/g1")!.revision = "0".repeat(64);
    const second = new FakeLibrary(siteLibrary({ empty: true }), cloud);
    const result = await runInventoryRound(second.send, second.snapshot);
    expect(result.attention).toEqual([
      { kind: "gear", id: "g1", message: "A cloud inventory item did not match its revision. Retry sync later." },
    ]);
    expect(result.snapshot.gear).toEqual([]);
  });

  it("applies a deletion made elsewhere, and keeps a deleted item that was changed here", async () => {
    const cloud = new FakeCloud();
    const library = new FakeLibrary(siteLibrary(), cloud);
    await runInventoryRound(library.send, library.snapshot);
    cloud.items.get("gear/g1")!.deleted = true;
    const applied = await runInventoryRound(library.send, library.snapshot);
    expect([applied.deleted, applied.snapshot.gear]).toEqual([1, []]);

    const other = new FakeLibrary(siteLibrary(), new FakeCloud());
    await runInventoryRound(other.send, other.snapshot);
    other.cloud.items.get("gear/g1")!.deleted = true;
    const changed = structuredClone(other.snapshot);
    changed.gear[0]!.notes = "Still mine";
    other.snapshot = changed;
    const kept = await runInventoryRound(other.send, changed);
    expect([kept.deleted, kept.attention]).toEqual([0, [{ kind: "gear", id: "g1", message: deletedWithChanges }]]);
  });

  it("stops between items when asked, keeping what was committed", async () => {
    const library = new FakeLibrary(siteLibrary(), new FakeCloud());
    const stop = new Error("stopped");
    const checkStop = () => {
      if (library.states.size > 0) throw stop;
    };
    await expect(runInventoryRound(library.send, library.snapshot, { checkStop })).rejects.toBe(stop);
    expect([...library.states.keys()]).toEqual(["critter/c1"]);
  });

  it("ends the round on a failure that is not the cloud's refusal of one item", async () => {
    const library = new FakeLibrary(siteLibrary(), new FakeCloud());
    const offline = { message: "Could not reach your account. Check your connection and retry.", status: null, details: null };
    const send = async (request: Record<string, unknown>) => {
      if (request.kind === "inventoryWrite") throw offline;
      return library.send(request);
    };
    await expect(runInventoryRound(send, library.snapshot)).rejects.toBe(offline);
  });

  it("wraps an account logbook's requests in accountInventory with its guard", async () => {
    const seen: unknown[] = [];
    const library = { ...localLibrary(), logbook: { ...localLibrary().logbook!, origin: "account" as const, userId: "u1" } };
    await inventorySender(async (request) => seen.push(request), library)({ kind: "inventoryState" });
    expect(seen).toEqual([{ kind: "accountInventory", userId: "u1", logbookId: library.logbook.id,
      activation: library.revision, request: { kind: "inventoryState" } }]);
  });
});
