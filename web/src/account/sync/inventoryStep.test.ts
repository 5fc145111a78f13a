import { describe, expect, it } from "vitest";
import { localLibrary, userId } from "../../library/fixtures/library";
import type { Snapshot } from "../../library/snapshot";
import { syncInventory } from "./inventoryStep";
import type { RoundContext, RoundCounts } from "./types";

function context(snapshot: Snapshot, send: RoundContext["send"]) {
  const failures: string[] = [];
  const counts: RoundCounts = { uploaded: 0, downloaded: 0, committed: 0, merged: 0 };
  let current = snapshot;
  const round: RoundContext = {
    send, siteId: "s1", counts, snapshot: () => current, adopt: (next) => { current = next; },
    checkStop: () => {}, fail: (message) => failures.push(message), now: () => "2024-01-01T00:00:00Z",
  };
  return { round, failures, counts };
}

describe("syncInventory", () => {
  it("adds its counts to the round's and reports an item it left as the round's failure", async () => {
    const library = localLibrary();
    const bound: Snapshot = { ...library, sync: { binding: { userId, email: "", siteId: "s1", siteName: "Reef" }, links: [] },
      logbook: { ...library.logbook!, userId, origin: "legacy-site", legacySiteId: "s1" } };
    // The gear and the critter link dives that have no cloud identity: both wait, nothing is sent.
    const sent: unknown[] = [];
    const { round, failures, counts } = context(bound, async (request) => {
      sent.push(request.kind);
      return request.kind === "inventoryState" ? [] : { items: [], cursor: "" };
    });
    await syncInventory(round);
    expect(sent).toEqual(["inventoryState", "inventoryManifest"]);
    expect(failures).toEqual([
      "This item links dives that have not synced yet. It will sync after them.",
      "This item links dives that have not synced yet. It will sync after them.",
    ]);
    expect(counts).toEqual({ uploaded: 0, downloaded: 0, committed: 0, merged: 0 });
  });
});
