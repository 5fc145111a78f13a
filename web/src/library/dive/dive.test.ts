// The dive page's rules: the moment time entry, moments on the dive's time line, image names, trip dates,
// the story information, the header texts, and media actions that wait for sync and always let go.

import { describe, expect, it, vi } from "vitest";
import { localLibrary, boundLibrary } from "../fixtures/library";
import { fileDive, shaA } from "../model/fixtures/dives";
import type { DiveRecord } from "../model";
import type { Snapshot } from "../snapshot";
import { diveFacts, diveLabel, neighbourTitle, positionText, siteLine } from "./diveFacts";
import { type MediaActionContext, mediaActionTexts, runMediaAction, waitingText } from "./mediaAction";
import { isImageFile, type LogMedia, momentsOf, nearestMoment, readLogMedia } from "./moments";
import { initialMomentSeconds, momentTimeHelp, parseMomentTime } from "./momentTime";
import { loadStoryInfo, type StoryLoads, storyTexts } from "./storyInfo";
import { tripDates } from "./tripCards";

describe("the moment time entry", () => {
  it.each([
    ["60:00", 3600], ["65:00", null], ["1:5", null], ["1:60", null], [" 01:05 ", 65], ["00:00", 0], ["59:59", 3599],
    ["0:7", null], ["1234567:00", null], ["-1:00", null], ["1:05:00", null], ["", null], ["12", null],
  ] as const)("%j on a 3,600 s dive gives %s", (entry, seconds) => expect(parseMomentTime(entry, 3600)).toBe(seconds));

  it("bounds the entry by the dive's whole seconds and says so in the help", () => {
    expect(parseMomentTime("02:05", 125.9)).toBe(125);
    expect(parseMomentTime("02:06", 125.9)).toBeNull();
    expect(momentTimeHelp(3600)).toBe("Enter minutes:seconds from 00:00 to 60:00.");
  });

  it.each([
    ["the moment's link", 300.4, 10, 300], ["the cursor when unlinked", null, 61.6, 62],
    ["within the dive", null, 4000, 3600], ["never below zero", -5, 0, 0],
  ] as const)("opens at %s", (_what, linked, cursor, expected) => expect(initialMomentSeconds(linked, cursor, 3600)).toBe(expected));
});

const media = (id: string, fields: Partial<LogMedia> = {}): LogMedia => ({
  id, filename: `${id}.jpg`, mime: "image/jpeg", capturedAt: null, elapsedSeconds: null, thumbnail: "", source: null,
  availability: "available", ...fields,
});

describe("moments", () => {
  const dive = fileDive(shaA); // 2,400 s from 2024-06-01T09:00:00Z

  it("uses a stored link inside the dive, else the capture time, and puts unlinked moments last", () => {
    const moments = momentsOf([
      media("late", { elapsedSeconds: 2000 }),
      media("outside", { elapsedSeconds: 2401, capturedAt: "2024-06-01T09:01:00Z" }),
      media("captured", { capturedAt: "2024-06-01T09:10:00Z" }),
      media("camera-clock", { capturedAt: "2024-06-01T09:05:00" }),
      media("before", { capturedAt: "2024-06-01T08:59:59Z" }),
      media("clip", { mime: "video/mp4", elapsedSeconds: 0 }),
    ], dive);
    expect(moments.map((moment) => [moment.id, moment.seconds])).toEqual([
      ["clip", 0], ["camera-clock", 300], ["captured", 600], ["late", 2000], ["outside", null], ["before", null],
    ]);
    expect(moments[0]!.video).toBe(true);
  });

  it("follows the cursor to the nearest linked moment, the first of equals", () => {
    const moments = momentsOf([media("a", { elapsedSeconds: 100 }), media("b", { elapsedSeconds: 200 }), media("u")], dive);
    expect(nearestMoment(moments, 150)?.id).toBe("a");
    expect(nearestMoment(moments, 151)?.id).toBe("b");
    expect(nearestMoment(momentsOf([media("u")], dive), 10)).toBeNull();
  });

  it("reads the attachments of an answer and leaves out entries it cannot show", () => {
    const read = readLogMedia([{ id: "m", filename: "a.jpg", mime: "image/jpeg", elapsedSeconds: "12", availability: "gone" }, { id: 3 }, null]);
    expect(read).toEqual([media("m", { filename: "a.jpg", availability: "stored" })]);
    expect(readLogMedia("not a list")).toEqual([]);
  });

  it.each([
    ["IMG_0001.JPG", true], ["reef.jpeg", true], ["Turtle.PnG", true], ["scan.webp", true], ["clip.MOV", false],
    ["photo.heic", false], ["jpg", false], ["notes.jpg.txt", false],
  ] as const)("%s can be shared: %s", (name, shareable) => expect(isImageFile(name)).toBe(shareable));
});

describe("trip dates on a card", () => {
  const plain = (date: string) => date;
  it.each([
    ["2024-06-01", "2024-06-01", "2024-06-01"], ["2024-06-01", "2024-06-08", "2024-06-01 – 2024-06-08"],
    ["2024-06-01", "", "From 2024-06-01"], ["", "2024-06-08", "Until 2024-06-08"], ["", "", "Dates to be decided"],
  ] as const)("%j to %j reads %j", (startsOn, endsOn, text) => expect(tripDates(startsOn, endsOn, plain)).toBe(text));
});

describe("the header texts", () => {
  const record = (fields: Partial<DiveRecord["sidecar"]["dive"]> = {}, site?: DiveRecord["sidecar"]["site"]): DiveRecord => {
    const dive = fileDive(shaA);
    return { ...dive, sidecar: { ...dive.sidecar, dive: { ...dive.sidecar.dive, ...fields }, site } };
  };

  it("names the dive by number, or with a dash", () => {
    expect(diveLabel(record({ number: 2 }))).toBe("Dive 2");
    expect(diveLabel(record({ number: null }))).toBe("—");
  });

  it("writes the facts with the mode in capitals and the lower end of the water temperature", () => {
    const facts = diveFacts(record({ mode: "open-circuit", durationSeconds: 2430, waterTemperatureC: { min: 24, max: 27 } }));
    expect(facts.map((fact) => fact.value)).toEqual(["18 m", "41 min", "24 °C", "OPEN CIRCUIT"]);
  });

  it("writes the site and the position", () => {
    expect(siteLine(record({}, { name: " ", region: "Dahab", sharePosition: false }))).toBe("Location not recorded · Dahab");
    expect(siteLine(record())).toBe("Location not recorded");
    expect(positionText({ lat: 28.57221, lng: -34.5 })).toBe("28.5722°, -34.5000°");
  });

  it("titles a missing neighbour by the end it is at", () => {
    expect(neighbourTitle(undefined, "First log")).toBe("First log");
    expect(neighbourTitle(fileDive(shaA, { title: "North wall" }), "Last log")).toBe("North wall · 01/06/2024");
  });
});

describe("story information", () => {
  const loads = (overrides: Partial<StoryLoads> = {}): StoryLoads => ({
    workingCopies: async () => [], publishedStory: async () => null, storyPhoto: async () => null, ...overrides,
  });
  const copy = (fields: Record<string, unknown>) => ({
    kind: "story", id: "copy-1", siteId: "local", originKey: null, recovery: null, publishedAt: null,
    data: { title: "Saved title", blocks: [] }, baseData: null, ...fields,
  });
  const library = localLibrary();
  const [drafted, plain] = library.records as [DiveRecord, DiveRecord];
  const editorKey = (record: DiveRecord) => `logbook:${library.logbook!.id}:Editor:${record.id}`;

  it("starts from the draft, and outside the shell also trusts the record's status", async () => {
    expect(await loadStoryInfo(library, drafted, false, loads())).toMatchObject({ hasStory: true, title: "Calm reef", errors: [] });
    const published = { ...plain, storyStatus: "published" as const };
    expect(await loadStoryInfo(library, published, false, loads())).toMatchObject({ hasStory: true, title: "" });
    expect(await loadStoryInfo(library, plain, false, loads())).toMatchObject({ hasStory: false });
  });

  it("takes the dive's own working copy by its origin key, its title and cover", async () => {
    const copies = [
      copy({ originKey: editorKey(plain), recovery: { at: "x" }, data: { title: "Recovered" } }),
      copy({ originKey: editorKey(plain), coverDataUrl: "", data: { title: "Night dive", cover: "desktop-photo:" + "f".repeat(64) } }),
    ];
    const storyPhoto = vi.fn(async () => "data:image/jpeg;base64,AAAA");
    const info = await loadStoryInfo(library, plain, true, loads({ workingCopies: async () => copies, storyPhoto }));
    expect(info).toEqual({ hasStory: true, title: "Night dive", cloud: null, cover: "data:image/jpeg;base64,AAAA", errors: [] });
    expect(storyPhoto).toHaveBeenCalledWith("local", "f".repeat(64));
  });

  it("does not count a copy the logbook made and nobody changed", async () => {
    const untouched = copy({ originKey: editorKey(plain), data: { title: "Reef" }, baseData: { title: "Reef" } });
    expect(await loadStoryInfo(library, plain, true, loads({ workingCopies: async () => [untouched] }))).toMatchObject({ hasStory: false, title: "Reef" });
  });

  it("reads the published story of a linked dive from the editor document", async () => {
    const bound = boundLibrary();
    const linked = { ...bound.records[1]!, sync: { siteId: "site-1", pageId: "page-9" } };
    const publishedStory = vi.fn(async () => ({ title: "Out there", publishedAt: "2024-07-01T00:00:00Z", url: "https://x.test/s", cover: "https://x.test/c.jpg", blocks: [] }));
    const info = await loadStoryInfo(bound, linked, true, loads({ publishedStory }));
    expect(publishedStory).toHaveBeenCalledWith("page-9");
    expect(info).toMatchObject({ hasStory: true, cover: "https://x.test/c.jpg", cloud: { title: "Out there", url: "https://x.test/s" } });
  });

  it("names each part that failed, and then trusts the record's status", async () => {
    const bound = boundLibrary();
    const linked = { ...bound.records[1]!, storyStatus: "draft" as const, sync: { siteId: "site-1", pageId: "page-9" } };
    const failing = loads({
      workingCopies: () => Promise.reject("This part of Quorvel is not built yet."),
      publishedStory: () => Promise.reject({ message: "offline", status: 0, details: null }),
    });
    expect(await loadStoryInfo(bound, linked, true, failing)).toMatchObject({
      hasStory: true, errors: [storyTexts.copiesFailed, storyTexts.storyFailed],
    });
    const unlinked = await loadStoryInfo(library, plain, true, failing);
    expect(unlinked).toMatchObject({ hasStory: false, errors: [storyTexts.copiesFailed] });
  });
});

describe("media actions", () => {
  const library = localLibrary();
  const diveId = library.records[0]!.id;
  const after: Snapshot = { ...library, revision: library.revision + 1 };

  function context(fields: Partial<MediaActionContext> = {}) {
    const calls: string[] = [];
    let cancel = () => {};
    const ctx: MediaActionContext = {
      diveId, busy: false, syncing: false, gate: { running: false },
      reserveSync: () => (calls.push("reserve"), () => calls.push("release")),
      waitForSync: async () => library,
      onBusy: (flag) => calls.push(`busy ${flag}`),
      onSaved: () => calls.push("saved"),
      onWaiting: (text) => calls.push(text === null ? "waiting cleared" : `waiting: ${text}`),
      cancelled: new Promise((resolve) => (cancel = resolve)),
      ...fields,
    };
    return { ctx, calls, cancel: () => cancel() };
  }
  const steps = (calls: string[]) => calls.filter((call) => call !== "waiting cleared");

  it("runs on the snapshot sync leaves, adopts the answer and lets go in order", async () => {
    const { ctx, calls } = context();
    const run = vi.fn(async () => after);
    expect(await runMediaAction(ctx, mediaActionTexts.adding, run, after)).toBeNull();
    expect(run).toHaveBeenCalledWith(library);
    expect(steps(calls)).toEqual(["reserve", "busy true", "saved", "busy false", "release"]);
    expect(ctx.gate.running).toBe(false);
  });

  it("shows the waiting text during sync, and a cancel drops the action without a word", async () => {
    const { ctx, calls, cancel } = context({ syncing: true, waitForSync: () => new Promise(() => {}) });
    const run = vi.fn(async () => after);
    const running = runMediaAction(ctx, mediaActionTexts.adding, run, library);
    expect(calls).toContain(`waiting: ${waitingText("adding media")}`);
    expect(waitingText("adding media")).toBe("Finishing sync before adding media… You can cancel or keep browsing.");
    cancel();
    expect(await running).toBeNull();
    expect(run).not.toHaveBeenCalled();
    expect(steps(calls)).toEqual(["reserve", `waiting: ${waitingText("adding media")}`, "release"]);
  });

  it("shows a failed action's sentence and still releases busy and the reservation", async () => {
    const { ctx, calls } = context();
    const run = () => Promise.reject("The library changed in another window. Reload before saving; your current text has been kept.");
    expect(await runMediaAction(ctx, mediaActionTexts.saving, run, library)).toBe(
      "The library changed in another window. Reload before saving; your current text has been kept.");
    expect(steps(calls)).toEqual(["reserve", "busy true", "busy false", "release"]);
    expect(ctx.gate.running).toBe(false);
  });

  it.each([
    ["sync runs and no wait hook is offered", { syncing: true, waitForSync: undefined }, mediaActionTexts.syncStillRunning],
    ["the dive was removed during sync", { waitForSync: async () => ({ ...library, records: [] }) }, mediaActionTexts.diveRemoved],
  ])("refuses when %s, without marking busy", async (_what, fields, sentence) => {
    const { ctx, calls } = context(fields);
    expect(await runMediaAction(ctx, mediaActionTexts.adding, async () => after, library)).toBe(sentence);
    expect(steps(calls)).toEqual(["reserve", "release"]);
  });

  it.each([
    ["the app is busy", { busy: true }],
    ["another action runs", { gate: { running: true } }],
  ])("ignores an action while %s and reserves nothing", async (_what, fields) => {
    const { ctx, calls } = context(fields);
    const run = vi.fn(async () => after);
    expect(await runMediaAction(ctx, mediaActionTexts.adding, run, library)).toBeNull();
    expect(run).not.toHaveBeenCalled();
    expect(calls).toEqual([]);
  });

  it("leaves a cancelled file picker's library as it was", async () => {
    const { ctx, calls } = context();
    expect(await runMediaAction(ctx, mediaActionTexts.adding, async () => null, library)).toBeNull();
    expect(steps(calls)).toEqual(["reserve", "busy true", "busy false", "release"]);
  });
});

