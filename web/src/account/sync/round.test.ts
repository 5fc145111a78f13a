// @vitest-environment node
// One round against a small cloud of its own: what is paged, downloaded, merged, uploaded and committed, and
// what a failure or an interrupt leaves behind for the next round.
import { describe, expect, it } from "vitest";
import { fileDive, shaA, shaB, shaC } from "../../library/model/fixtures/dives";
import type { DiveRecord } from "../../library/model";
import type { Snapshot } from "../../library/snapshot";
import { cloudFingerprint, cloudForm } from "./cloudForm";
import { endlessManifest } from "./manifest";
import { runRound } from "./round";
import type { AccountSend } from "./types";

const siteId = "site-1";
const now = () => "2026-12-17T07:00:00.000Z";

function library(records: DiveRecord[], links: { localId: string; remoteId: string }[] = []): Snapshot {
  return {
    sync: { binding: { userId: "u1", email: "", siteId, siteName: "Reef" }, links },
    revision: 4_294_967_297,
    records,
    drafts: [], trips: [], tripDrafts: [], gear: [], gearServices: [], critters: [], sightings: [],
  };
}

interface Stored { record: DiveRecord; revision: string; pageId: string }

/** The site logbook as the test cloud keeps it, pages of `pageSize`; `faults` answers one record's request with an error. */
function cloud(pageSize = 2) {
  const records = new Map<string, Stored>();
  const log: string[] = [];
  const faults = new Map<string, unknown>();
  let writes = 0;
  const put = (id: string, record: DiveRecord) => {
    writes += 1;
    const revision = `rev-${writes}`;
    records.set(id, { record: structuredClone(record), revision, pageId: records.get(id)?.pageId ?? `page-${id}` });
    return records.get(id)!;
  };
  const send: AccountSend = async (request) => {
    const kind = request.kind as string;
    // No deletions elsewhere and an empty inventory: the steps after the dives have nothing to do.
    if (kind === "deletions") return { items: [], nextCursor: null };
    if (kind === "inventoryState") return [];
    if (kind === "inventoryManifest") return { items: [], cursor: "" };
    if (kind === "manifest") {
      log.push(`manifest ${request.cursor as string}`);
      const all = [...records.entries()];
      const start = Number(request.cursor);
      const items = all.slice(start, start + pageSize).map(([recordId, stored]) =>
        ({ recordId, pageId: stored.pageId, status: "ready", identity: { revision: stored.revision } }));
      return { items, nextCursor: start + pageSize < all.length ? String(start + pageSize) : null };
    }
    if (kind === "downloads") {
      return (request.recordIds as string[]).map((recordId) => {
        log.push(`GET ${recordId}`);
        const fault = faults.get(`GET ${recordId}`);
        if (fault) { faults.delete(`GET ${recordId}`); return { recordId, error: fault }; }
        return { recordId, record: structuredClone(records.get(recordId)!.record) };
      });
    }
    if (kind === "uploads") {
      return (request.uploads as { recordId: string; payload: { record: DiveRecord; expectedRevision?: string } }[]).map(({ recordId, payload }) => {
        log.push(`PUT ${recordId} ${payload.expectedRevision ?? "new"}`);
        const fault = faults.get(`PUT ${recordId}`);
        if (fault) { faults.delete(`PUT ${recordId}`); return { recordId, error: fault }; }
        if (payload.expectedRevision !== records.get(recordId)?.revision) {
          return { recordId, error: { message: "This dive changed on the cloud.", status: 409, details: {} } };
        }
        const stored = put(recordId, payload.record);
        return { recordId, result: { recordId, pageId: stored.pageId, revision: stored.revision } };
      });
    }
    if (kind === "commit") {
      log.push(`commit ${request.remoteId as string}`);
      return { revision: (request.revision as number) + 1, record: request.record, remoteId: request.remoteId };
    }
    throw new Error(`unexpected ${kind}`);
  };
  return { records, log, faults, send, put };
}

const round = (start: Snapshot, send: AccountSend, stopRequested?: () => boolean) => runRound(start, { send, now, stopRequested });
const a = fileDive(shaA, { title: "Reef A" });
const b = fileDive(shaB, { startedAt: "2024-06-02T09:00:00Z", title: "Reef B" });
const c = fileDive(shaC, { startedAt: "2024-06-03T09:00:00Z", title: "Reef C" });
const ids = (snapshot: Snapshot) => snapshot.sync.links.map((link) => `${link.localId}>${link.remoteId}`);
const withNote = (record: DiveRecord, note: string, dirty: boolean): DiveRecord =>
  ({ ...record, note, ...(record.sync ? { sync: { ...record.sync, dirty } } : {}) });

describe("a sync round", () => {
  it("uploads the dives never synced, commits each under the cloud's revision, and a second round sends nothing", async () => {
    const world = cloud();
    // A sync state without a cloud revision (as an import may leave it) is a dive never synced.
    const first = await round(library([a, b, { ...c, sync: { dirty: false } }]), world.send);
    expect(first).toMatchObject({ status: "synced", uploaded: 3, downloaded: 0, committed: 3, merged: 0 });
    expect(ids(first.snapshot)).toEqual([a.id, b.id, c.id].sort().map((id) => `${id}>${id}`));
    expect(first.snapshot.records.map((record) => record.sync)).toEqual(["rev-1", "rev-2", "rev-3"].map((revision, index) =>
      ({ siteId, pageId: `page-${[a, b, c][index]!.id}`, revision, syncedAt: now(), dirty: false })));
    world.log.length = 0;
    const second = await round(first.snapshot, world.send);
    expect(second).toMatchObject({ status: "synced", uploaded: 0, downloaded: 0, committed: 0 });
    expect(world.log).toEqual(["manifest 0", "manifest 2"]);
  });

  it("downloads what another computer wrote and keeps it as it came when nothing changed here", async () => {
    const world = cloud();
    world.put(a.id, a);
    world.put(b.id, b);
    const theirs = await round(library([]), world.send);
    expect(theirs).toMatchObject({ status: "synced", uploaded: 0, downloaded: 2, committed: 2 });
    expect(theirs.snapshot.records.map(cloudFingerprint)).toEqual([a, b].map(cloudFingerprint));
    // A newer cloud copy replaces a clean local one; nothing goes back up.
    world.put(a.id, withNote(a, "Cloud note.", false));
    world.log.length = 0;
    const next = await round(theirs.snapshot, world.send);
    expect(next).toMatchObject({ status: "synced", uploaded: 0, downloaded: 1, committed: 1 });
    expect(world.log).toEqual(["manifest 0", `GET ${a.id}`, `commit ${a.id}`]);
    expect(next.snapshot.records.find((record) => record.id === a.id)?.note).toBe("Cloud note.");
  });

  it("uploads a dive changed only here over the revision it was synced at", async () => {
    const world = cloud();
    const synced = (await round(library([a]), world.send)).snapshot;
    const edited = { ...synced, records: synced.records.map((record) => withNote(record, "Mine.", true)) };
    world.log.length = 0;
    const outcome = await round(edited, world.send);
    expect(outcome).toMatchObject({ status: "synced", uploaded: 1, downloaded: 0, committed: 1, merged: 0 });
    expect(world.log).toEqual(["manifest 0", `PUT ${a.id} rev-1`, `commit ${a.id}`]);
    expect(outcome.snapshot.records[0]!.sync).toMatchObject({ revision: "rev-2", dirty: false });
  });

  it("merges a dive changed on both sides into the cloud copy, notes cloud first, and uploads it over the cloud's revision", async () => {
    const world = cloud();
    const synced = (await round(library([{ ...a, note: "Shared." }]), world.send)).snapshot;
    world.put(a.id, { ...a, note: "Shared.\n\nTheirs." });
    const mine = { ...synced, records: synced.records.map((record) => withNote(record, "Shared.\n\nMine.", true)) };
    world.log.length = 0;
    const outcome = await round(mine, world.send);
    expect(outcome).toMatchObject({ status: "synced", uploaded: 1, downloaded: 1, committed: 1, merged: 1 });
    expect(world.log).toEqual(["manifest 0", `GET ${a.id}`, `PUT ${a.id} rev-2`, `commit ${a.id}`]);
    expect(world.records.get(a.id)!.record.note).toBe("Shared.\n\nTheirs.\n\nMine.");
    expect(outcome.snapshot.records[0]).toMatchObject({ note: "Shared.\n\nTheirs.\n\nMine.", sync: { revision: "rev-3", dirty: false } });
    expect(world.records.get(a.id)!.record).not.toHaveProperty("sync");
  });

  it("commits a dive whose cloud copy already equals it without sending it again", async () => {
    // The upload reached the cloud but its answer did not come back: the dive is there, unlinked here.
    const world = cloud();
    world.put(a.id, cloudForm(a));
    world.log.length = 0;
    const outcome = await round(library([a]), world.send);
    expect(outcome).toMatchObject({ status: "synced", uploaded: 0, downloaded: 1, committed: 1 });
    expect(world.log).toEqual(["manifest 0", `GET ${a.id}`, `commit ${a.id}`]);
    expect(ids(outcome.snapshot)).toEqual([`${a.id}>${a.id}`]);
  });

  it("sends nothing when a dive changed here merges into exactly the cloud copy", async () => {
    const world = cloud();
    const synced = (await round(library([{ ...a, note: "Shared." }]), world.send)).snapshot;
    world.put(a.id, cloudForm({ ...a, note: "Shared.\n\nMine." }));
    const mine = { ...synced, records: synced.records.map((record) => withNote(record, "Mine.", true)) };
    world.log.length = 0;
    const outcome = await round(mine, world.send);
    expect(outcome).toMatchObject({ status: "synced", uploaded: 0, downloaded: 1, committed: 1, merged: 0 });
    expect(outcome.snapshot.records[0]).toMatchObject({ note: "Shared.\n\nMine.", sync: { revision: "rev-2", dirty: false } });
  });

  it("fails with the first record's error after committing the others, and the next round finishes the rest", async () => {
    const world = cloud();
    world.faults.set(`PUT ${b.id}`, { message: "The account request failed.", status: 500, details: {} });
    const failed = await round(library([a, b, c]), world.send);
    expect(failed).toMatchObject({ status: "failed", message: "The account request failed.", uploaded: 2, committed: 2 });
    world.log.length = 0;
    const next = await round(failed.snapshot, world.send);
    expect(next).toMatchObject({ status: "synced", uploaded: 1, committed: 1 });
    expect(world.log.filter((line) => line.startsWith("PUT"))).toEqual([`PUT ${b.id} new`]);
    expect(next.snapshot.sync.links).toHaveLength(3);
  });

  it("stops between batches when interrupted, keeping what it committed", async () => {
    const world = cloud(200);
    const dives = Array.from({ length: 10 }, (_, entry) => fileDive(shaA, { entry, startedAt: `2024-07-${String(entry + 1).padStart(2, "0")}T09:00:00Z` }));
    let commits = 0;
    const counting: AccountSend = async (request) => {
      if (request.kind === "commit") commits += 1;
      return world.send(request);
    };
    const outcome = await round(library(dives), counting, () => commits >= 8);
    expect(outcome).toMatchObject({ status: "stopped", uploaded: 8, committed: 8 });
    const rest = await round(outcome.snapshot, world.send);
    expect(rest).toMatchObject({ status: "synced", uploaded: 2, committed: 2 });
    expect(world.records.size).toBe(10);
  });

  // A stop asked while a request is under way holds before the next one, wherever in the round that falls.
  it.each([
    { when: "the manifest's last page is read and nothing is left to send", dives: () => [], at: "manifest 0" },
    { when: "the dives' last commit is made, before the deletions are asked for", dives: () => [a], at: `commit ${a.id}` },
    { when: "the list of deletions is read, before the inventory is asked for", dives: () => [], at: "deletions" },
    { when: "the inventory's state is read, before its list is paged", dives: () => [], at: "inventoryState" },
  ])("stops when asked while $when", async ({ dives, at }) => {
    const world = cloud();
    let asked = false;
    const sent: string[] = [];
    // Each request by the cloud's log line for it, or by its kind where the log keeps none.
    const send: AccountSend = async (request) => {
      const logged = world.log.length;
      const answer = await world.send(request);
      sent.push(world.log.length > logged ? world.log.at(-1)! : String(request.kind));
      if (sent.at(-1) === at) asked = true;
      return answer;
    };
    const outcome = await round(library(dives()), send, () => asked);
    expect(outcome.status).toBe("stopped");
    expect(sent.at(-1)).toBe(at);
  });

  it("refuses a cloud list whose pages do not end", async () => {
    const send: AccountSend = async () => ({ items: [], nextCursor: "0" });
    expect(await round(library([]), send)).toMatchObject({ status: "failed", message: endlessManifest });
  });
});
