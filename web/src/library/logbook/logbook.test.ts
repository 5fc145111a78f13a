import { describe, expect, it } from "vitest";
import { localLibrary, uuid } from "../fixtures/library";
import type { DiveRecord } from "../model";
import { fileDive, shaA } from "../model/fixtures/dives";
import type { Snapshot } from "../snapshot";
import { diveTimesLine } from "./diveTimes";
import { drawnRowsAfter, filterLogbook, firstDrawnRows, firstRows, monthGroups, monthHeading, pageSize, pagingText, quickViewDive, searchText } from "./filterLogbook";
import { newestAnswer } from "./newestAnswer";
import { type StoryCopy, storyStatusRule } from "./storyStatus";

function dive(n: number, startedAt: string, fields: Partial<DiveRecord> = {}, site?: { name: string; region?: string }): DiveRecord {
  const record = fileDive(shaA, { entry: n, startedAt, title: `Dive ${n}` });
  return {
    ...record, ...fields,
    sidecar: { ...record.sidecar, dive: { ...record.sidecar.dive, number: n }, ...(site ? { site: { ...site, sharePosition: false } } : {}) },
  };
}

describe("story status", () => {
  const record = dive(1, "2024-06-01T09:00:00Z", { storyStatus: "draft", sync: { siteId: "site-1", pageId: "page-1" } });
  const snapshot: Snapshot = { ...localLibrary(), records: [record], drafts: [] };
  const editorKey = `logbook:${uuid(1)}:Editor:${record.id}`;
  const copy = (extra: Partial<StoryCopy>): StoryCopy => ({ kind: "story", id: "other", siteId: "local", originKey: null, ...extra });

  it.each([
    ["a published site story over the record's draft", [], [{ id: "page-1", siteId: "site-1", publishedAt: "2024-07-01" }], "published"],
    ["an unpublished site story over a published copy", [copy({ originKey: editorKey, publishedAt: "x" })], [{ id: "page-1", siteId: "site-1" }], "draft"],
    ["a copy found by its origin key", [copy({ originKey: editorKey, publishedAt: "2024-07-01" })], [], "published"],
    ["a copy found by site and page", [copy({ id: "page-1", siteId: "site-1", publishedAt: "2024-07-01" })], [], "published"],
    ["a recovery copy is not read", [copy({ originKey: editorKey, publishedAt: "x", recovery: { at: "y" } })], [], "draft"],
    ["a trip copy is not read", [copy({ kind: "trip", originKey: editorKey, publishedAt: "x" })], [], "draft"],
    ["a story of another site is not read", [], [{ id: "page-1", siteId: "site-2", publishedAt: "x" }], "draft"],
  ])("%s", (_, copies, stories, status) => {
    expect(storyStatusRule(snapshot, copies, stories)(record)).toBe(status);
  });

  it.each([
    [{ storyStatus: "none" as const }, true, "draft"],
    [{ storyStatus: "published" as const }, true, "published"],
    [{ storyStatus: "none" as const }, false, "none"],
    [{}, false, "none"],
  ])("from the snapshot alone: %o with a draft %s is %s", (fields, drafted, status) => {
    const plain = dive(2, "2024-06-01T09:00:00Z", fields);
    if (!("storyStatus" in fields)) delete plain.storyStatus;
    const drafts = drafted ? [{ diveId: plain.id, source: { title: "t", blocks: [] }, updatedAt: "2024-06-03T10:00:00.000Z" }] : [];
    expect(storyStatusRule({ ...snapshot, records: [plain], drafts }, [], [])(plain)).toBe(status);
  });
});

describe("filter and order", () => {
  const reef = dive(3, "2024-05-02T09:00:00Z", { annotations: { tags: ["wreck"], buddies: [{ kind: "name", name: "Zephyr Quill" }] } }, { name: "Blue Hole", region: "Dahab" });
  const bare = dive(7, "2024-05-02T09:00:00Z");
  const later = dive(9, "2024-06-10T07:00:00Z", { sourceStartedAtLocal: "2024-06-09T23:00:00" }, { name: "Canyon" });
  const records = [bare, reef, later];
  const all = { query: "", filter: "all" as const, oldestFirst: false };
  const ids = (list: DiveRecord[]) => list.map((record) => record.sidecar.dive.number);

  it.each([
    ["", [9, 3, 7]], ["  ZEPHYR ", [3]], ["quill", [3]], ["dahab", [3]], ["wreck", [3]], ["7", [7]], ["2024-06-09", [9]],
    ["blue hole dahab", [3]], ["zzz", []],
  ])("%j finds %j", (query, numbers) => {
    expect(ids(filterLogbook(records, { ...all, query }, () => "none"))).toEqual(numbers);
  });

  it("orders by local date, then start, then id, and reverses the whole comparison for oldest first", () => {
    const twin = { ...bare, id: `${bare.id}-b` };
    expect(filterLogbook([twin, later, bare], all, () => "none").map((r) => r.id)).toEqual([later.id, bare.id, twin.id]);
    expect(filterLogbook([twin, later, bare], { ...all, oldestFirst: true }, () => "none").map((r) => r.id)).toEqual([twin.id, bare.id, later.id]);
  });

  it.each([["published", [9]], ["needs-story", [7]], ["all", [9, 3, 7]]] as const)("the %s filter keeps %j", (filter, numbers) => {
    const status = (record: DiveRecord) => (record === later ? "published" : record === reef ? "draft" : "none");
    expect(ids(filterLogbook(records, { ...all, filter }, status))).toEqual(numbers);
  });

  it("builds a record's search text once", () => {
    expect(searchText(reef)).toBe(searchText(reef));
    expect(searchText(reef)).toContain("zephyr quill");
  });
});

describe("month groups and paging", () => {
  it("counts every matching dive of a month, not only the shown ones", () => {
    const matching = Array.from({ length: 5 }, (_, i) => dive(i + 1, `2024-0${i < 3 ? 6 : 5}-1${i}T09:00:00Z`));
    const groups = monthGroups(matching.slice(0, 2), matching);
    expect(groups.map((group) => [group.heading, group.count, group.dives.length])).toEqual([["June 2024", "3 dives", 2]]);
    expect(monthGroups(matching, matching).map((group) => group.count)).toEqual(["3 dives", "2 dives"]);
  });

  it.each([
    [2, [["June 2024", "3 dives", 2]]], [4, [["June 2024", "3 dives", 3], ["May 2024", "2 dives", 1]]],
    [5, [["June 2024", "3 dives", 3], ["May 2024", "2 dives", 2]]], [25, [["June 2024", "3 dives", 3], ["May 2024", "2 dives", 2]]],
  ])("the first drawing of %d rows keeps each month's heading and whole count", (rows, cut) => {
    const matching = Array.from({ length: 5 }, (_, i) => dive(i + 1, `2024-0${i < 3 ? 6 : 5}-1${i}T09:00:00Z`));
    expect(firstRows(monthGroups(matching, matching), rows).map((group) => [group.heading, group.count, group.dives.length])).toEqual(cut);
  });

  it("draws a page's rows a few at a time after the first drawing, and then the whole list from then on", () => {
    const drawings = [firstDrawnRows];
    while (drawings[drawings.length - 1] !== Infinity && drawings.length <= pageSize) drawings.push(drawnRowsAfter(drawings[drawings.length - 1]!));
    expect(drawings).toEqual([25, 50, 75, Infinity]);
    expect(drawnRowsAfter(Infinity)).toBe(Infinity);
  });

  it.each([["2024-02", "February 2024"], ["0099-12", "December 99"], ["2024-13", "—"], ["2024-1x", "—"], ["0000-01", "—"], ["", "—"]])(
    "the month key %j reads %j", (key, heading) => expect(monthHeading(key)).toBe(heading),
  );

  it("gives a dive whose local start is no date the heading —", () => {
    const odd = dive(1, "2024-06-01T09:00:00Z", { sourceStartedAtLocal: "soon" });
    expect(monthGroups([odd], [odd])[0]).toMatchObject({ heading: "—", count: "1 dive" });
  });

  it.each([[100, 250, "Showing 100 of 250 dives"], [200, 250, "Showing 200 of 250 dives"], [250, 250, null], [100, 1500, "Showing 100 of 1,500 dives"]])(
    "%d shown of %d", (shown, matching, text) => expect(pagingText(shown, matching)).toBe(text),
  );

  it("shows the selected dive in the quick view only while it is shown", () => {
    const [a, b] = [dive(1, "2024-06-01T09:00:00Z"), dive(2, "2024-06-02T09:00:00Z")];
    expect(quickViewDive([a, b], b.id)).toBe(b);
    expect(quickViewDive([a], b.id)).toBe(a);
    expect(quickViewDive([], b.id)).toBeNull();
  });
});

describe("dive times", () => {
  it.each([
    [dive(1, "2024-06-01T23:30:00+02:00"), "2024-06-01 23:30:00 → 2024-06-02 00:10:00 · UTC+02:00"],
    [dive(1, "2024-06-01T09:00:00Z", { sourceTimestampOffsetKnown: false }), "2024-06-01 09:00:00 → 2024-06-01 09:40:00 · Timezone not recorded"],
    [{ ...dive(1, "2024-06-01T09:00:00Z"), recordings: [], profile: null }, "2024-06-01 09:00:00 → 2024-06-01 09:40:00 · UTC · end from runtime"],
  ])("%#: %s", (record, line) => expect(diveTimesLine(record)).toBe(line));
});

describe("newest answer", () => {
  it("drops a late answer to an older request", async () => {
    const answers = newestAnswer();
    const shown: string[] = [];
    const fetch = (value: string, ms: number) => {
      const current = answers.begin();
      return new Promise<void>((resolve) => setTimeout(() => { if (current()) shown.push(value); resolve(); }, ms));
    };
    await Promise.all([fetch("old", 30), fetch("new", 5)]);
    expect(shown).toEqual(["new"]);
  });
});
