// Adopting a sync commit: the refusals of its first three steps, and what the snapshot looks like after a
// commit that replaces, adds, or folds two local dives into the kept one.

import { describe, expect, it } from "vitest";
import { sentenceOf } from "../testing/sentence";
import { boundLibrary, localLibrary } from "./fixtures/library";
import { fileDive } from "./model/fixtures/dives";
import type { DiveRecord } from "./model";
import type { Snapshot } from "./snapshot";
import { applySyncChange, type SyncChange } from "./syncChange";

const synced = (record: DiveRecord, siteId = "site-1"): DiveRecord => ({ ...record, sync: { siteId, dirty: false } });

function changeOf(snapshot: Snapshot, record: DiveRecord, extra: Partial<SyncChange> = {}): SyncChange {
  return { revision: snapshot.revision + 1, record, remoteId: "remote-9", ...extra };
}

describe("applySyncChange refuses", () => {
  const checkpoint = "Invalid sync checkpoint. Reload your library.";
  const library = boundLibrary();
  const kept = synced({ ...library.records[0]!, note: "From the cloud" });
  it.each<[string, Snapshot, SyncChange, string]>([
    ["a change two revisions ahead", library, changeOf(library, kept, { revision: library.revision + 2 }), checkpoint],
    ["a change of the same revision", library, changeOf(library, kept, { revision: library.revision }), checkpoint],
    ["an empty remote id", library, changeOf(library, kept, { remoteId: "" }), checkpoint],
    ["a record of another site", library, changeOf(library, synced(kept, "site-2")), checkpoint],
    ["a record without sync state", library, changeOf(library, { ...kept, sync: undefined }), checkpoint],
    ["a change in an unbound library", localLibrary(), changeOf(localLibrary(), kept), checkpoint],
    ["removed ids that are not a list of ids", library, changeOf(library, kept, { removedLocalIds: "x" as never }), checkpoint],
    ["a record that fails the record check", library, changeOf(library, { ...kept, importKey: "" }), "Invalid local dive identity."],
    ["a record whose dive document is broken", library, changeOf(library, { ...kept, sidecar: { ...kept.sidecar, schemaVersion: 2 as never } }), "$.schemaVersion: unsupported schema version"],
    ["a record among its own removed ids", library, changeOf(library, kept, { removedLocalIds: [kept.id] }), "Invalid combined-dive checkpoint. Reload your library."],
  ])("%s", (_what, snapshot, change, expected) => {
    expect(sentenceOf(() => applySyncChange(snapshot, change))).toBe(expected);
  });
});

describe("applySyncChange adopts", () => {
  it("a changed dive in place, with one link to the change's remote id and the change's revision", () => {
    const library = boundLibrary();
    const before = structuredClone(library);
    const kept = synced({ ...library.records[0]!, note: "From the cloud" });
    const after = applySyncChange(library, changeOf(library, kept));
    expect(after.records).toEqual([kept, library.records[1]]);
    expect(after.sync.links).toEqual([{ localId: kept.id, remoteId: "remote-9" }]);
    expect(after.revision).toBe(library.revision + 1);
    expect(after.gear[0]).toBe(library.gear[0]); // nothing was folded, nothing moved
    expect(library).toEqual(before);
  });

  it("a new dive at the end, its link placed in local-id order", () => {
    const library = boundLibrary();
    const fresh = synced(fileDive("0".repeat(64)));
    const after = applySyncChange(library, changeOf(library, fresh));
    expect(after.records.map((record) => record.id)).toEqual([...library.records.map((record) => record.id), fresh.id]);
    expect(after.sync.links).toEqual([{ localId: fresh.id, remoteId: "remote-9" }, ...library.sync.links]);
  });

  it("two folded dives: their gear, trip and sighting references move to the kept dive, and one link is left", () => {
    const library = boundLibrary();
    const [first, second] = library.records as [DiveRecord, DiveRecord];
    const kept = synced(fileDive("c".repeat(64)));
    library.records.push(kept);
    library.sync.links = [
      { localId: first.id, remoteId: "remote-1" }, { localId: second.id, remoteId: "remote-2" }, { localId: kept.id, remoteId: "remote-3" },
    ];
    library.gear[0]!.diveIds = [first.id, kept.id, second.id];
    library.trips[0]!.diveIds = [second.id];
    library.critters.push({ ...library.critters[0]!, id: "c2", name: "Ray" });
    library.sightings.push({ id: "x2", critterId: "c2", diveId: second.id, quantity: null, notes: "", removed: false });
    const untouched = { ...library.gear[0]!, id: "g2", diveIds: [kept.id] };
    library.gear.push(untouched);

    const after = applySyncChange(library, changeOf(library, kept, { remoteId: "remote-3", removedLocalIds: [first.id, second.id] }));
    expect(after.records).toEqual([kept]);
    expect(after.gear.map((item) => item.diveIds)).toEqual([[kept.id], [kept.id]]);
    expect(after.gear[1]).toBe(untouched);
    expect(after.trips[0]!.diveIds).toEqual([kept.id]);
    expect(after.sightings.map((entry) => [entry.id, entry.diveId])).toEqual([["x1", kept.id], ["x2", kept.id]]);
    expect(after.sync.links).toEqual([{ localId: kept.id, remoteId: "remote-3" }]);
  });
});
