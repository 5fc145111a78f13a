// The frame's pure navigation rules: the marked header button, the dive page's order, the logbook name
// and status in the header, and the notices of writes that end a screen.

import { describe, expect, it } from "vitest";
import { boundLibrary, localLibrary, uuid } from "../library/fixtures/library";
import type { DiveRecord } from "../library/model";
import {
  activeHeaderAction, activeNavButton, batchEditNotice, diveOrder, logbookName, logbookStatus, syncDot,
} from "./navigation";

describe("the marked main-navigation button", () => {
  it.each([
    ["Journal", "Logbook", "Journal"], ["Trips", "Logbook", "Trips"], ["Logbook", "Statistics", "Logbook"],
    ["Statistics", "Logbook", "Statistics"], ["Critters", "Logbook", "Critters"], ["Gear", "Logbook", "Gear"],
    ["Stories", "Logbook", "Stories"],
    ["CritterDetail", "Logbook", "Critters"], ["CritterEdit", "Logbook", "Critters"], ["SightingEdit", "Logbook", "Critters"],
    ["BatchEdit", "Statistics", "Logbook"], ["BatchDelete", "Logbook", "Logbook"], ["ImportPreview", "Logbook", "Logbook"],
    ["DiveNew", "Statistics", "Logbook"],
    ["Dive", "Logbook", "Logbook"], ["DiveEdit", "Logbook", "Logbook"], ["GearUsage", "Logbook", "Logbook"],
    ["Dive", "Statistics", "Statistics"], ["DiveEdit", "Statistics", "Statistics"], ["GearUsage", "Statistics", "Statistics"],
    ["GearDetail", "Logbook", "Gear"], ["GearEdit", "Logbook", "Gear"], ["GearService", "Logbook", "Gear"],
    ["Editor", "Logbook", "Stories"], ["TripEditor", "Logbook", "Stories"],
    ["Trip", "Logbook", "Trips"], ["TripEdit", "Logbook", "Trips"],
    ["You", "Logbook", null], ["Backups", "Logbook", null], ["Account", "Logbook", null], ["ComputerImport", "Logbook", null],
    ["ContentEditor", "Logbook", null], ["TripLogbook", "Logbook", null], ["Nowhere", "Logbook", null],
  ] as const)("%s with back view %s marks %s", (view, back, marked) => {
    expect(activeNavButton(view, back)).toBe(marked);
  });

  it.each([
    ["Account", "Cloud sync"], ["ComputerImport", "Import dives"], ["You", "You"], ["Backups", "You"], ["Journal", null],
  ] as const)("%s marks the header action %s", (view, action) => {
    expect(activeHeaderAction(view)).toBe(action);
  });
});

/** Only what the order reads: id, number, local start and start time. */
function dive(id: string, startedAt: string, number?: number, local?: string): DiveRecord {
  return {
    id, sourceStartedAtLocal: local, sidecar: { dive: { startedAt, ...(number === undefined ? {} : { number }) } },
  } as unknown as DiveRecord;
}

describe("the dive order of previous and next", () => {
  it("follows the dive numbers when every dive has one, whatever their dates", () => {
    const records = [dive("c", "2024-01-01T09:00:00Z", 3), dive("a", "2024-03-01T09:00:00Z", 1), dive("b", "2024-02-01T09:00:00Z", 2)];
    expect(diveOrder(records)).toEqual(["a", "b", "c"]);
  });

  it("falls back to local date, start time and id when one dive has no number", () => {
    const records = [
      dive("n3", "2024-01-01T09:00:00Z", 3), dive("n1", "2024-03-01T09:00:00Z", 1), dive("none", "2024-02-01T09:00:00Z"),
      dive("late", "2024-02-01T15:00:00Z", 2), dive("same-b", "2024-02-01T09:00:00Z", 4),
    ];
    expect(diveOrder(records)).toEqual(["n3", "none", "same-b", "late", "n1"]);
  });

  it("orders equal numbers by date, and dates by the dive's own local day before the UTC start", () => {
    // x starts first in UTC, but on 1 March where it was dived; y on the evening of 29 February.
    const records = [
      dive("x", "2024-02-29T21:30:00Z", 7, "2024-03-01T00:30:00"), dive("y", "2024-02-29T22:00:00Z", 7, "2024-02-29T23:00:00"),
    ];
    expect(diveOrder(records)).toEqual(["y", "x"]);
  });

  it("takes only the listed dives, each once, and drops ids that name no dive", () => {
    const records = [dive("a", "2024-01-01T09:00:00Z", 1), dive("b", "2024-01-02T09:00:00Z", 2), dive("c", "2024-01-03T09:00:00Z", 3)];
    expect(diveOrder(records, ["c", "gone", "a", "c"])).toEqual(["a", "c"]);
    expect(diveOrder(records, [])).toEqual([]);
  });
});

describe("the logbook name in the header", () => {
  const accountList = (entries: { id: string; name: string; legacySiteId: string | null }[]) => ({ userId: uuid(10), list: entries });

  it("prefers the account list's entry, matched by id", () => {
    const library = boundLibrary();
    expect(logbookName(library, accountList([{ id: uuid(2), name: "Travel (cloud)", legacySiteId: null }]))).toBe("Travel (cloud)");
    expect(logbookName(library, accountList([{ id: uuid(9), name: "Other", legacySiteId: null }]))).toBe("Travel");
  });

  it("matches a legacy-site logbook by its site id without regard to case", () => {
    const library = boundLibrary();
    library.logbook = { ...library.logbook!, origin: "legacy-site" };
    library.sync.binding = { ...library.sync.binding!, siteId: "Site-ABC" };
    expect(logbookName(library, accountList([{ id: uuid(2), name: "By id", legacySiteId: null },
      { id: uuid(8), name: "Old site", legacySiteId: "site-abc" }]))).toBe("Old site");
  });

  it("falls back to the logbook's name, the site's name, then this computer", () => {
    expect(logbookName(localLibrary(), null)).toBe("My logbook");
    const unnamed = boundLibrary();
    unnamed.logbook = null;
    expect(logbookName(unnamed, null)).toBe("Reef notes");
    expect(logbookName({ ...localLibrary(), logbook: undefined }, null)).toBe("This computer’s logbook");
  });

  it("says where the logbook lives and how its sync stands", () => {
    expect(logbookStatus(localLibrary(), "signed-in", "Synced")).toBe("On this computer");
    const bound = boundLibrary();
    expect(logbookStatus(bound, "signed-out", "Synced")).toBe("Sign in to sync");
    expect(logbookStatus(bound, "signed-in", "Syncing…")).toBe("Syncing…");
    expect(logbookStatus(bound, "signed-in", "")).toBe("Cloud sync");
    expect(logbookStatus(bound, "checking", "")).toBe("Check account");
    expect(logbookStatus(bound, "unavailable", "")).toBe("Check account");
  });

  it.each([
    ["", null], ["Cloud sync", null], ["Syncing…", "syncing"], ["Synced", "synced"], ["Sync needs attention", "attention"],
    ["Changes waiting to sync", "attention"],
  ] as const)("the sync status %j gives the dot %s", (status, dot) => {
    expect(syncDot(status)).toBe(dot);
  });
});

it("counts a batch edit's dives in its notice", () => {
  expect([1, 2].map(batchEditNotice)).toEqual(["Changes saved for 1 dive.", "Changes saved for 2 dives."]);
});
