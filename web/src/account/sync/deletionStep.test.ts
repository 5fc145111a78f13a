// @vitest-environment node
// The dives deleted on another computer, over a fake cloud list and a fake native side that removes a dive as
// applyLogDeletion does: which dives are removed, what stays, and a list that cannot be read.
import { describe, expect, it } from "vitest";
import { localLibrary, userId } from "../../library/fixtures/library";
import type { Snapshot } from "../../library/snapshot";
import { endlessDeletions, syncDeletions, unreadableDeletions } from "./deletionStep";
import type { RoundContext, RoundCounts } from "./types";

const kept = "Unsynced log edits have been kept for review.";

/** A site library whose two dives are linked to the cloud records "r-first" and "r-second". */
function siteLibrary(): Snapshot {
  const library = localLibrary();
  const [first, second] = library.records;
  return {
    ...library, drafts: [], trips: [], tripDrafts: [], gear: [], gearServices: [], sightings: [],
    logbook: { ...library.logbook!, userId, origin: "legacy-site", legacySiteId: "s1" },
    sync: {
      binding: { userId, email: "", siteId: "s1", siteName: "Reef" },
      links: [{ localId: first!.id, remoteId: "r-first" }, { localId: second!.id, remoteId: "r-second" }],
    },
  };
}

/** A round's context over `pages` of the deletions list; a dive in `edited` is refused as the native side refuses it. */
function world(pages: unknown[], edited: string[] = []) {
  const sent: Record<string, unknown>[] = [];
  const failures: string[] = [];
  const counts: RoundCounts = { uploaded: 0, downloaded: 0, committed: 0, merged: 0 };
  let current = siteLibrary();
  const send: RoundContext["send"] = async (request) => {
    sent.push(request);
    if (request.kind === "deletions") return pages[request.cursor === null ? 0 : Number(request.cursor)];
    const localId = request.localId as string;
    if (request.revision !== current.revision) throw { message: "stale", status: null, details: null };
    if (edited.includes(localId)) throw { message: kept, status: null, details: null };
    current = {
      ...current, revision: current.revision + 1, records: current.records.filter((record) => record.id !== localId),
      sync: { ...current.sync, links: current.sync.links.filter((link) => link.localId !== localId) },
    };
    return structuredClone(current);
  };
  const context: RoundContext = {
    send, siteId: "s1", counts, snapshot: () => current, adopt: (next) => void (current = next),
    checkStop: () => {}, fail: (message) => void failures.push(message), now: () => "2024-01-01T00:00:00Z",
  };
  return { context, sent, failures, counts, library: () => current };
}

const [first, second] = siteLibrary().records;

describe("the dives deleted on another computer", () => {
  it("pages the list and removes each linked dive it names, over the revision the last removal left", async () => {
    const { context, sent, failures, counts, library } = world([
      { items: [{ recordId: "r-gone-long-ago" }, { recordId: "r-second" }], nextCursor: "1" },
      { items: [{ recordId: "r-first" }], nextCursor: null },
    ]);
    const start = library().revision;
    await syncDeletions(context);
    expect(sent.map(({ kind, cursor, localId, revision }) => ({ kind, cursor, localId, revision }))).toEqual([
      { kind: "deletions", cursor: null, localId: undefined, revision: undefined },
      { kind: "deletions", cursor: "1", localId: undefined, revision: undefined },
      { kind: "applyLogDeletion", cursor: undefined, localId: second!.id, revision: start },
      { kind: "applyLogDeletion", cursor: undefined, localId: first!.id, revision: start + 1 },
    ]);
    expect(sent.filter((request) => request.kind === "applyLogDeletion").map((request) => request.preservedStoryId))
      .toEqual([expect.stringMatching(/^[0-9a-f-]{36}$/), expect.stringMatching(/^[0-9a-f-]{36}$/)]);
    expect([library().records, library().sync.links, failures, counts.committed]).toEqual([[], [], [], 2]);
  });

  it("keeps a dive edited here, says so, and still removes the others", async () => {
    const { context, failures, library } = world([{ items: [{ recordId: "r-first" }, { recordId: "r-second" }], nextCursor: null }],
      [first!.id]);
    await syncDeletions(context);
    expect(library().records.map((record) => record.id)).toEqual([first!.id]);
    expect(failures).toEqual([kept]);
  });

  it("sends nothing more when no deletion names a dive of this library", async () => {
    const { context, sent } = world([{ items: [{ recordId: "r-elsewhere" }], nextCursor: null }]);
    await syncDeletions(context);
    expect(sent.map((request) => request.kind)).toEqual(["deletions"]);
  });

  it.each([
    ["a page without items", [{ nextCursor: null }], unreadableDeletions],
    ["an item without a record id", [{ items: [{ id: "r-first" }], nextCursor: null }], unreadableDeletions],
    ["a cursor that comes back", [{ items: [], nextCursor: "1" }, { items: [], nextCursor: "1" }], endlessDeletions],
  ])("refuses %s before removing anything", async (_case, pages, sentence) => {
    const { context, sent } = world(pages);
    await expect(syncDeletions(context)).rejects.toBe(sentence);
    expect(sent.every((request) => request.kind === "deletions")).toBe(true);
  });
});
