// The writes of one dive over a fake bridge: tags and buddies checked and normalized before sending, the
// details edit committed as one record, and a hand-entered dive committed once with its own figures.

import { describe, expect, it } from "vitest";
import { answeringBridge, loadApi } from "./fixtures/api";
import { localLibrary } from "./fixtures/library";
import { type DiveDetails, type DiveRecord, diveDetailsOf, newManualDive } from "./model";
import { fileDive, shaA } from "./model/fixtures/dives";
import type { Snapshot } from "./snapshot";

const missing = "This dive is no longer in your library.";

async function setUp(library: Snapshot = localLibrary()) {
  const bridge = answeringBridge(library);
  const { libraryApi } = await loadApi(bridge, true);
  return { bridge, api: libraryApi, library, dive: library.records[0]! };
}

const sentRecord = (bridge: Awaited<ReturnType<typeof setUp>>["bridge"]): DiveRecord => {
  const [call] = bridge.sent;
  expect(call?.name).toBe("commit_import");
  expect(call?.args).toMatchObject({ inventory: null });
  return (call!.args!.records as DiveRecord[])[0]!;
};

describe("saveDiveTags and saveDiveBuddies", () => {
  it("send the normalized list, checked with the dive's stored other half", async () => {
    const { bridge, api, library, dive } = await setUp();
    dive.annotations = { tags: ["wreck"], buddies: [{ kind: "name", name: "Ana" }] };
    await api.saveDiveTags(library, dive.id, ["#Reef", " reef ", "REEF", "night"]);
    await api.saveDiveBuddies(library, dive.id, [{ kind: "name", name: " Ben " }, { kind: "name", name: "ben" }]);
    expect(bridge.sent.map((call) => call.args)).toEqual([
      { revision: library.revision, diveId: dive.id, tags: ["reef", "night"] },
      { revision: library.revision, diveId: dive.id, buddies: [{ kind: "name", name: "Ben" }] },
    ]);
  });

  it("refuse a dive a sync just removed, and a broken list, before sending", async () => {
    const { bridge, api, library, dive } = await setUp();
    await expect(api.saveDiveTags(library, "gone", ["reef"])).rejects.toThrow(missing);
    await expect(api.saveDiveBuddies(library, "gone", [])).rejects.toThrow(missing);
    await expect(api.saveDiveTags(library, dive.id, ["x".repeat(41)])).rejects.toThrow("Keep each dive tag between 1 and 40 characters.");
    dive.annotations = { tags: [], buddies: Array.from({ length: 30 }, (_, n) => ({ kind: "name" as const, name: `B${n}` })) };
    await expect(api.saveDiveBuddies(library, dive.id, [...dive.annotations.buddies, { kind: "name", name: "C" }]))
      .rejects.toThrow("Add at most 30 dive buddies.");
    expect(bridge.sent).toEqual([]);
  });
});

describe("saveDiveDetails", () => {
  it("commits the edited record alone, with no inventory", async () => {
    const { bridge, api, library, dive } = await setUp();
    const saved = await api.saveDiveDetails(library, dive.id, { ...diveDetailsOf(dive), title: "North wall", number: 12 });
    const record = sentRecord(bridge);
    expect(bridge.sent[0]!.args).toEqual({ revision: library.revision, records: [record], inventory: null });
    expect([record.sidecar.title, record.sidecar.dive.number, record.manualFields]).toEqual(["North wall", 12, ["title", "number"]]);
    expect(saved.revision).toBe(library.revision + 1);
  });

  it("writes nothing when the form changed nothing", async () => {
    const { bridge, api, library, dive } = await setUp();
    await expect(api.saveDiveDetails(library, dive.id, diveDetailsOf(dive))).resolves.toBe(library);
    expect(bridge.sent).toEqual([]);
  });

  it.each<[string, (details: DiveDetails) => DiveDetails, string]>([
    ["a map position without a site name",
      (d) => ({ ...d, siteName: " ", siteSnapshot: { position: { lat: 27.5, lng: 34.1 } } }), "Add a dive site name before saving its map location."],
    ["an empty title", (d) => ({ ...d, title: "" }), "Add a title before saving the log."],
    ["a region without a site", (d) => ({ ...d, siteName: "", siteRegion: "Sinai" }), "Add a dive site name before adding a region."],
  ])("refuses %s before sending", async (_what, change, sentence) => {
    const { bridge, api, library, dive } = await setUp();
    await expect(api.saveDiveDetails(library, dive.id, change(diveDetailsOf(dive)))).rejects.toThrow(sentence);
    await expect(api.saveDiveDetails(library, "gone", diveDetailsOf(dive))).rejects.toThrow(missing);
    expect(bridge.sent).toEqual([]);
  });

  it("keeps a recorded dive's figures even when the form sends a summary", async () => {
    const { bridge, api, library, dive } = await setUp();
    const summary = { durationSeconds: 60, maxDepthM: 3, meanDepthM: null, waterTemperatureC: null };
    await api.saveDiveDetails(library, dive.id, { ...diveDetailsOf(dive), title: "Wall", profileSummary: summary });
    expect(sentRecord(bridge).sidecar.dive).toEqual(dive.sidecar.dive);
  });

  it("gives a hand-entered dive its entered figures with no recorded summary or corrections", async () => {
    const base = localLibrary();
    const manual = newManualDive(new Date("2024-06-01T09:41:27Z"), "00000000-0000-4000-8000-0000000000aa");
    manual.sidecar.title = "Shore";
    manual.sidecar.dive = { ...manual.sidecar.dive, durationSeconds: 1800, maxDepthM: 9 };
    const { bridge, api, library } = await setUp({ ...base, records: [...base.records, manual] });
    const details = diveDetailsOf(manual);
    await api.saveDiveDetails(library, manual.id, { ...details, profileSummary: { ...details.profileSummary!, maxDepthM: 14.5 } });
    const record = sentRecord(bridge);
    expect(record.sidecar.dive).toMatchObject({ durationSeconds: 1800, maxDepthM: 14.5 });
    expect(record.sidecar).not.toHaveProperty("recordedSummary");
    expect(record.sidecar).not.toHaveProperty("summaryCorrections");
  });
});

describe("createManualDive", () => {
  const blank = newManualDive(new Date("2024-06-01T09:41:27Z"), "00000000-0000-4000-8000-0000000000bb");
  const details: DiveDetails = {
    ...diveDetailsOf(blank), title: "Shore dive", siteName: "Blue Hole",
    profileSummary: { durationSeconds: 2400, maxDepthM: 18.2, meanDepthM: 9, waterTemperatureC: { min: 24, max: 25 } },
  };

  it("commits the new dive with its figures, without recorded summary, corrections or source identity", async () => {
    const { bridge, api, library } = await setUp();
    await api.createManualDive(library, blank, details);
    const record = sentRecord(bridge);
    expect(record.id).toBe(blank.id);
    expect(record.sidecar.dive).toMatchObject({ durationSeconds: 2400, maxDepthM: 18.2, meanDepthM: 9 });
    expect(record.sidecar.site).toMatchObject({ name: "Blue Hole", sharePosition: false });
    for (const key of ["recordedSummary", "summaryCorrections"]) expect(record.sidecar).not.toHaveProperty(key);
    expect(record).not.toHaveProperty("sourceIdentity");
  });

  const saved = "This dive has already been saved. Reopen it from your logbook.";
  it.each<[string, (library: Snapshot) => [DiveRecord, DiveDetails], string]>([
    ["an id already stored", (l) => [{ ...blank, id: l.records[0]!.id }, details], saved],
    ["an import key already stored", (l) => [{ ...blank, importKey: l.records[0]!.importKey }, details], saved],
    ["an import key not made by hand", () => [{ ...blank, importKey: `file:${blank.id}` }, details], saved],
    ["a dive with a profile", () => [{ ...fileDive(shaA), id: blank.id, importKey: blank.importKey }, details], saved],
    ["details without a summary", () => [blank, { ...details, profileSummary: null }], "Enter the runtime and maximum depth."],
    ["a map position without a site name",
      () => [blank, { ...details, siteName: "", siteSnapshot: { position: { lat: 1, lng: 2 } } }], "Add a dive site name before saving its map location."],
    ["a runtime of 0 seconds",
      () => [blank, { ...details, profileSummary: { ...details.profileSummary!, durationSeconds: 0 } }], "Enter a valid maximum depth and runtime before saving."],
  ])("refuses %s before sending", async (_what, make, sentence) => {
    const { bridge, api, library } = await setUp();
    const [record, given] = make(library);
    await expect(api.createManualDive(library, record, given)).rejects.toThrow(sentence);
    expect(bridge.sent).toEqual([]);
  });
});
