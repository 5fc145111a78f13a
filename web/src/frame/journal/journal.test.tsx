import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DiveRecord } from "../../library/model";
import { fileDive, shaA } from "../../library/model/fixtures/dives";
import { Carousel } from "./Carousel";
import { advanceMs, type JournalItem, journalItems, keptSlide, logsWithoutStory } from "./journalItems";
import { fakeBridge, loadWrapper } from "../../testing/fakeBridge";
import { loadJournal } from "./useJournalLoad";

const item = (kind: "story" | "trip", n: number, date: string): JournalItem =>
  ({ kind, key: `${kind}:${n}`, title: `${kind} ${n}`, date, detail: "", cover: null, mediaBase: null });

function dive(n: number, startedAt: string, fields: Partial<DiveRecord> = {}): DiveRecord {
  const record = fileDive(shaA, { entry: n, startedAt, title: `Dive ${n}` });
  return { ...record, ...fields };
}

describe("journal items", () => {
  const stories = [item("story", 1, "2024-01-01"), item("story", 2, "2024-03-01"), item("story", 3, "2024-05-01")];
  const trips = [item("trip", 1, "2024-02-01"), item("trip", 2, "2024-04-01")];

  it("shows three stories and two trips newest first, and a sixth story drops the oldest", () => {
    expect(journalItems(stories, trips, []).map((entry) => entry.key)).toEqual(["story:3", "trip:2", "story:2", "trip:1", "story:1"]);
    const sixth = [...stories, item("story", 4, "2024-06-01")];
    expect(journalItems(sixth, trips, []).map((entry) => entry.key)).toEqual(["story:4", "story:3", "trip:2", "story:2", "trip:1"]);
  });

  it("counts an unparsable date as the oldest and breaks ties by key", () => {
    const list = [item("story", 9, "not a date"), item("trip", 1, "2024-01-01"), item("story", 1, "2024-01-01")];
    expect(journalItems(list, [], []).map((entry) => entry.key)).toEqual(["story:1", "trip:1", "story:9"]);
  });

  it("falls back to the five newest dives without stories or trips", () => {
    const records = [1, 2, 3, 4, 5, 6].map((n) => dive(n, `2024-0${n}-01T09:00:00Z`));
    expect(journalItems([], [], records).map((entry) => entry.key)).toEqual([6, 5, 4, 3, 2].map((n) => `log:${records[n - 1]!.id}`));
  });

  it("lists dives without a story, those with media first, a missing media count as none", () => {
    const records = [dive(1, "2024-01-01T09:00:00Z", { mediaCount: 2 }), dive(2, "2024-02-01T09:00:00Z"),
      dive(3, "2024-03-01T09:00:00Z", { storyStatus: "draft" }), dive(4, "2024-04-01T09:00:00Z", { mediaCount: 0 })];
    const status = (record: DiveRecord) => record.storyStatus ?? "none";
    expect(logsWithoutStory(records, status).map((record) => record.sidecar.title)).toEqual(["Dive 1", "Dive 4", "Dive 2"]);
  });

  it.each([
    ["more than five of each", (n: number) => n % 2],
    ["three with media", (n: number) => (n % 7 === 0 ? 1 : 0)],
    ["none with media", () => 0],
    ["every one with media", () => 3],
  ])("picks the same five as ordering and filtering every dive, %s, asking few dives for their status", (_, media) => {
    const records = Array.from({ length: 40 }, (_, i) =>
      dive(i + 1, `2024-0${1 + (i % 9)}-0${1 + (i % 7)}T09:00:00Z`, { mediaCount: media(i + 1), storyStatus: i % 3 === 0 ? "draft" : undefined }));
    const asked: DiveRecord[] = [];
    const status = (record: DiveRecord) => (asked.push(record), record.storyStatus ?? "none");
    const newest = [...records].sort((a, b) => Date.parse(b.sidecar.dive.startedAt) - Date.parse(a.sidecar.dive.startedAt) || (a.id < b.id ? -1 : 1))
      .filter((record) => (record.storyStatus ?? "none") === "none");
    const withMedia = (record: DiveRecord) => (record.mediaCount ?? 0) > 0;
    const expected = [...newest.filter(withMedia), ...newest.filter((record) => !withMedia(record))].slice(0, 5);
    expect(logsWithoutStory(records, status)).toEqual(expected);
    expect(asked.length).toBeLessThan(records.length);
  });

  it.each([
    ["the current item stays current where it moved", ["a", "b", "c"], ["x", "c", "a"], 2, 1],
    ["a current item that left keeps the place, within the list", ["a", "b", "c"], ["a"], 2, 0],
    ["no items", ["a"], [], 0, 0],
  ])("%s", (_, before, after, current, expected) => {
    const of = (keys: string[]) => keys.map((key) => ({ ...item("story", 0, ""), key }));
    expect(keptSlide(of(before), of(after), current)).toBe(expected);
  });
});

describe("journal loads", () => {
  afterEach(() => vi.unstubAllGlobals());
  const fail = async () => Promise.reject(new Error("no"));

  it("outside the desktop shell ends without a sentence", async () => {
    await expect(loadJournal("local", false)).resolves.toMatchObject({ error: "" });
  });

  it.each([
    ["unbound, copies failing", false, ["load_working_copies"], "Saved story and trip edits could not be loaded."],
    ["bound, all failing", true, ["load_working_copies", "account_request"],
      "Saved story and trip edits could not be loaded. Account stories could not be refreshed. Account trips could not be refreshed."],
    ["bound, copies answering, only their own site", true, [], ""],
  ])("%s", async (_, bound, failing, sentence) => {
    const bridge = fakeBridge();
    bridge.answers.set("load_working_copies", async () => [{ kind: "story", id: "a", siteId: "site-1" }, { kind: "story", id: "b", siteId: "x" }]);
    bridge.answers.set("account_request", async () => []);
    for (const name of failing) bridge.answers.set(name, fail);
    await loadWrapper(bridge, true);
    const fresh = await import("./useJournalLoad");
    const answer = await fresh.loadJournal("site-1", bound);
    expect(answer.error).toBe(sentence);
    if (failing.length === 0) expect(answer.copies.map((copy) => copy.id)).toEqual(["a"]);
  });
});

describe("carousel", () => {
  const items = [item("story", 1, "2024-03-01"), item("story", 2, "2024-02-01"), item("story", 3, "2024-01-01")];
  const current = () => screen.getByRole("heading", { hidden: false }).textContent;
  let reduced = false;

  beforeEach(() => {
    vi.useFakeTimers();
    reduced = false;
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: reduced && query.includes("reduce"), media: query }));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });
  const tick = () => act(() => void vi.advanceTimersByTime(advanceMs));

  it("advances every seven seconds, wrapping, and pauses while hovered", () => {
    render(<Carousel items={items} onOpen={() => {}} />);
    expect(current()).toBe("story 1");
    tick();
    expect(current()).toBe("story 2");
    fireEvent.mouseEnter(screen.getByLabelText("Recent trips, stories and dives"));
    tick();
    expect(current()).toBe("story 2");
    fireEvent.mouseLeave(screen.getByLabelText("Recent trips, stories and dives"));
    tick();
    tick();
    expect(current()).toBe("story 1");
  });

  it("stops for good once a dot is chosen", () => {
    render(<Carousel items={items} onOpen={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Show story 3" }));
    expect(current()).toBe("story 3");
    tick();
    tick();
    expect(current()).toBe("story 3");
  });

  it("never advances when reduced motion is asked for", () => {
    reduced = true;
    render(<Carousel items={items} onOpen={() => {}} />);
    tick();
    tick();
    expect(current()).toBe("story 1");
  });

  it("opens the current item and hides a cover that is not https", () => {
    const onOpen = vi.fn();
    const { container } = render(<Carousel items={[{ ...items[0]!, cover: "http://example.com/a.jpg" }]} onOpen={onOpen} />);
    fireEvent.click(screen.getByRole("button", { name: "Open story →" }));
    expect(onOpen).toHaveBeenCalledWith(expect.objectContaining({ key: "story:1" }));
    expect(container.querySelector("img")).toBeNull();
    expect(screen.queryByLabelText("Choose a journal item")).toBeNull();
  });
});
