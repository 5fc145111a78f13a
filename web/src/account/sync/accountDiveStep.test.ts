// @vitest-environment node
// An account logbook's round against a small account cloud of its own: what is listed, downloaded, merged,
// uploaded and committed with its checkpoint, a scan the cloud changes under way, and the inventory after it.
import { describe, expect, it } from "vitest";
import { localLibrary, userId, uuid } from "../../library/fixtures/library";
import { fileDive, shaA, shaB } from "../../library/model/fixtures/dives";
import type { DiveRecord } from "../../library/model";
import type { Snapshot } from "../../library/snapshot";
import { cloudFingerprint, cloudForm } from "./cloudForm";
import { runRound } from "./round";
import type { AccountSend } from "./types";

const logbookId = uuid(2);
const a = fileDive(shaA, { title: "Reef A" });
const b = fileDive(shaB, { startedAt: "2024-06-02T09:00:00Z", title: "Reef B" });

function library(records: DiveRecord[]): Snapshot {
  return {
    ...localLibrary(), records, drafts: [], trips: [], tripDrafts: [], gear: [], gearServices: [], critters: [], sightings: [],
    logbook: { userId, id: logbookId, name: "Travel", origin: "account", legacySiteId: null }, accountCheckpoints: [],
  };
}

/** The account logbook as the test cloud keeps it: a new revision and scan generation per write, pages of `pageSize`. */
function cloud(pageSize = 1) {
  const records = new Map<string, { record: DiveRecord; revision: string }>();
  const log: string[] = [];
  let writes = 0;
  let generation = "g-0";
  /** Called as each page is answered, with the cursor it was asked from: a write elsewhere in the middle of a scan. */
  let meanwhile = (_cursor: unknown) => {};
  const put = (record: DiveRecord) => {
    writes += 1;
    records.set(record.id, { record: structuredClone(record), revision: uuid(100 + writes) });
    generation = `g-${writes}`;
    return records.get(record.id)!.revision;
  };
  const send: AccountSend = async (request) => {
    const kind = request.kind as string;
    if (kind !== "accountInventory" && (request.userId !== userId || request.logbookId !== logbookId)) throw new Error("guard");
    if (kind === "accountInventory") {
      const inner = (request.request as { kind: string }).kind;
      log.push(`inventory ${inner}`);
      return inner === "inventoryState" ? [] : { items: [], cursor: "" };
    }
    if (kind === "accountRecords") {
      log.push(`list ${String(request.cursor)}`);
      if (request.generation !== null && request.generation !== generation) {
        throw { message: "The record list changed. Start the scan again.", status: 409, details: { code: "scan_changed" } };
      }
      const ids = [...records.keys()].sort().filter((id) => request.cursor === null || id > (request.cursor as string));
      const items = ids.slice(0, pageSize).map((recordId) => ({ recordId, revision: records.get(recordId)!.revision, status: "ready" }));
      const answer = { logbookId, generation, items, nextCursor: ids.length > pageSize ? items.at(-1)!.recordId : null };
      meanwhile(request.cursor);
      return answer;
    }
    if (kind === "accountRecord" && request.payload === null) {
      log.push(`GET ${request.recordId as string}`);
      return { schemaVersion: 1, logbookId, ...structuredClone(records.get(request.recordId as string)!) };
    }
    if (kind === "accountRecord") {
      const payload = request.payload as { record: DiveRecord; expectedRevision: string | null };
      log.push(`PUT ${request.recordId as string} ${payload.expectedRevision ?? "new"}`);
      if (payload.expectedRevision !== (records.get(payload.record.id)?.revision ?? null)) {
        throw { message: "This dive changed in your account.", status: 409, details: { code: "revision_conflict" } };
      }
      return { logbookId, recordId: request.recordId, revision: put(payload.record) };
    }
    if (kind === "commitAccountRecord") {
      log.push(`commit ${(request.record as DiveRecord).id}`);
      return { revision: (request.revision as number) + 1, record: request.record, checkpoint: request.checkpoint };
    }
    throw new Error(`unexpected ${kind}`);
  };
  return { records, log, send, put, set meanwhile(then: (cursor: unknown) => void) { meanwhile = then; } };
}

const round = (start: Snapshot, send: AccountSend) => runRound(start, { send, now: () => "2026-12-17T07:00:00.000Z" });
const edited = (snapshot: Snapshot, id: string, note: string): Snapshot =>
  ({ ...snapshot, records: snapshot.records.map((record) => (record.id === id ? { ...record, note } : record)) });

describe("an account logbook's round", () => {
  it("sends the dives the cloud never held, commits each with its checkpoint, then syncs the inventory", async () => {
    const world = cloud();
    const first = await round(library([a, b]), world.send);
    expect(first).toMatchObject({ status: "synced", uploaded: 2, downloaded: 0, committed: 2 });
    expect(world.log).toEqual(["list null", `PUT ${a.id} new`, `commit ${a.id}`, `PUT ${b.id} new`, `commit ${b.id}`,
      "inventory inventoryState", "inventory inventoryManifest"]);
    expect(first.snapshot.accountCheckpoints).toEqual([a, b].map((record) =>
      ({ recordId: record.id, revision: world.records.get(record.id)!.revision, fingerprint: cloudFingerprint(record) })));
    world.log.length = 0;
    const second = await round(first.snapshot, world.send);
    expect(second).toMatchObject({ status: "synced", uploaded: 0, downloaded: 0, committed: 0 });
    expect(world.log.filter((line) => !line.startsWith("inventory"))).toEqual(["list null", `list ${a.id}`]);
  });

  it("takes the cloud's copy of a dive changed only there, and sends one changed only here over its checkpoint", async () => {
    const world = cloud(200);
    const synced = (await round(library([a, b]), world.send)).snapshot;
    world.put({ ...a, note: "Cloud note." });
    const mine = edited(synced, b.id, "Mine.");
    const revisionOfB = world.records.get(b.id)!.revision;
    world.log.length = 0;
    const outcome = await round(mine, world.send);
    expect(outcome).toMatchObject({ status: "synced", uploaded: 1, downloaded: 1, committed: 2, merged: 0 });
    expect(world.log.filter((line) => !line.startsWith("inventory")))
      .toEqual(["list null", `GET ${a.id}`, `commit ${a.id}`, `PUT ${b.id} ${revisionOfB}`, `commit ${b.id}`]);
    expect(outcome.snapshot.records.map((record) => record.note)).toEqual(["Cloud note.", "Mine."]);
  });

  it("merges a dive changed on both sides, cloud copy first, and sends the merge over the cloud's revision", async () => {
    const world = cloud(200);
    const synced = (await round(library([{ ...a, note: "Shared." }]), world.send)).snapshot;
    const theirs = world.put({ ...a, note: "Shared.\n\nTheirs." });
    world.log.length = 0;
    const outcome = await round(edited(synced, a.id, "Shared.\n\nMine."), world.send);
    expect(outcome).toMatchObject({ status: "synced", uploaded: 1, downloaded: 1, committed: 1, merged: 1 });
    expect(world.log.filter((line) => !line.startsWith("inventory"))).toEqual(["list null", `GET ${a.id}`, `PUT ${a.id} ${theirs}`, `commit ${a.id}`]);
    expect(world.records.get(a.id)!.record.note).toBe("Shared.\n\nTheirs.\n\nMine.");
    expect(outcome.snapshot.accountCheckpoints).toEqual([{ recordId: a.id, revision: world.records.get(a.id)!.revision,
      fingerprint: cloudFingerprint(cloudForm({ ...a, note: "Shared.\n\nTheirs.\n\nMine." })) }]);
  });

  it.each([
    ["starts a scan again when the list changed under way", 1, "synced"],
    ["gives up after three changed scans", 3, "failed"],
  ])("%s", async (_case, changes, status) => {
    const world = cloud();
    world.put(a);
    world.put(b);
    // A write elsewhere after the first page of each of the first `changes` scans.
    let changed = 0;
    world.meanwhile = (cursor) => {
      if (cursor === null && changed < changes) world.put({ ...b, note: `Elsewhere ${++changed}.` });
    };
    const outcome = await round(library([]), world.send);
    expect(outcome.status).toBe(status);
    expect(world.log.filter((line) => line === "list null")).toHaveLength(Math.min(changes + 1, 3));
    if (status === "synced") expect(outcome.snapshot.records.map((record) => record.id)).toEqual([a.id, b.id]);
    else expect(outcome.message).toBe("The record list changed. Start the scan again.");
  });

  it("fails the round with a dive's refusal by the cloud after settling the others", async () => {
    const world = cloud(200);
    const refused = { message: "This dive changed in your account.", status: 409, details: { code: "revision_conflict" } };
    const outcome = await round(library([a, b]), async (request) => {
      if (request.kind === "accountRecord" && request.recordId === a.id) throw refused;
      return world.send(request);
    });
    expect(outcome).toMatchObject({ status: "failed", message: refused.message, uploaded: 1, committed: 1 });
    expect(outcome.snapshot.accountCheckpoints!.map((entry) => entry.recordId)).toEqual([b.id]);
  });
});
