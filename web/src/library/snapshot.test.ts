// The snapshot check: one row per rule of its thirteen steps, on a small valid library with one thing
// broken, plus the order of the steps and the snapshot the native side sends for an empty library.

import { describe, expect, it } from "vitest";
import { sentenceOf } from "../testing/sentence";
import { boundLibrary, localLibrary, uuid } from "./fixtures/library";
import { validateSnapshot } from "./snapshot";

// Rows break the snapshot in ways its type forbids, hence `any`.
type Breakage = (snapshot: any) => void;

const format = "The local library format is invalid. Your stored data has not been changed.";
const syncState = "Invalid account sync state.";
const logbook = "Invalid local logbook identity.";
const checkpoints = "Invalid private logbook checkpoints.";
const identity = "Invalid local dive identity.";
const links = "Invalid cloud dive links.";
const account = "Invalid library account.";
const critter = "Duplicate critter identity.";
const sighting = "Invalid sighting membership.";
const inventory = "Invalid inventory membership.";
const service = "Invalid service history.";
const trip = "Invalid local trip membership.";
const storyFormat = "The local story format is invalid. Your stored data has not been changed.";

const localRows: [string, Breakage, string][] = [
  ["the valid local library", () => {}, "passes"],
  ["a revision of 2^53 - 1", (s) => void (s.revision = 2 ** 53 - 1), "passes"],
  ["a revision of 2^53", (s) => void (s.revision = 2 ** 53), format],
  ["a revision of -2^53", (s) => void (s.revision = -(2 ** 53)), format],
  ["a fractional revision", (s) => void (s.revision = 1.5), format],
  ["a revision written as text", (s) => void (s.revision = "7"), format],
  ["records that are not a list", (s) => void (s.records = {}), format],
  ["no trip drafts", (s) => void delete s.tripDrafts, format],
  ["sightings that are null", (s) => void (s.sightings = null), format],
  ["no sync state", (s) => void delete s.sync, syncState],
  ["links that are not a list", (s) => void (s.sync.links = null), syncState],
  ["a logbook of null (a library without identity)", (s) => void (s.logbook = null), "passes"],
  ["no logbook at all", (s) => void delete s.logbook, "passes"],
  ["a logbook id that is not a UUID", (s) => void (s.logbook.id = "book-1"), logbook],
  ["an upper-case logbook UUID", (s) => void (s.logbook.id = uuid(1).toUpperCase()), "passes"],
  ["an unknown origin", (s) => void (s.logbook.origin = "cloud"), logbook],
  ["a blank logbook name", (s) => void (s.logbook.name = " \u2003"), logbook],
  ["a local logbook with a user", (s) => void (s.logbook.userId = uuid(10)), logbook],
  ["a local logbook with a site", (s) => void (s.logbook.legacySiteId = "site-1"), logbook],
  ["a local logbook without its site key", (s) => void delete s.logbook.legacySiteId, logbook],
  ["an unbound legacy-site logbook", (s) => void (s.logbook = { ...s.logbook, userId: uuid(10), origin: "legacy-site" }), logbook],
  ["an unbound account logbook", (s) => void (s.logbook = { ...s.logbook, userId: uuid(10), origin: "account" }), "passes"],
  ["checkpoints of null", (s) => void (s.accountCheckpoints = null), checkpoints],
  ["no checkpoints at all", (s) => void delete s.accountCheckpoints, "passes"],
  ["a record without an id", (s) => void delete s.records[0].id, identity],
  ["a record with an empty import key", (s) => void (s.records[1].importKey = ""), identity],
  ["two records with one id", (s) => void (s.records[1].id = s.records[0].id), identity],
  ["a record that is not an object", (s) => void (s.records[1] = "dive"), identity],
  ["a record whose dive document is broken, named by its id", (s) => void (s.records[0].sidecar.dive.mode = "scuba"),
    'The dive "aaaaaaaaaaaaaaaaaaaa-0" cannot be read: $.dive.mode: is not supported'],
  ["a link in an unbound library", (s) => void s.sync.links.push({ localId: s.records[0].id, remoteId: "r" }), links],
  ["a critter without a name", (s) => void (s.critters[0].name = ""), critter],
  ["two critters with one id", (s) => void s.critters.push({ ...s.critters[0], name: "Green turtle" }), critter],
  ["a sighting of a missing critter", (s) => void (s.sightings[0].critterId = "c2"), sighting],
  ["a sighting on a missing dive", (s) => void (s.sightings[0].diveId = "gone"), sighting],
  ["two sightings of one critter on one dive", (s) => void s.sightings.push({ ...s.sightings[0], id: "x2" }), sighting],
  ["two sightings with one id", (s) => void s.sightings.push({ ...s.sightings[0], diveId: s.records[1].id }), sighting],
  ["a sighting with a count of 0", (s) => void (s.sightings[0].quantity = 0), sighting],
  ["a removed sighting on the other dive", (s) => void s.sightings.push({ ...s.sightings[0], id: "x2", diveId: s.records[1].id, removed: true }), "passes"],
  ["an item on a missing dive", (s) => void s.gear[0].diveIds.push("gone"), inventory],
  ["an item on one dive twice", (s) => void s.gear[0].diveIds.push(s.records[0].id), inventory],
  ["an item in an unknown category", (s) => void (s.gear[0].category = "tank"), inventory],
  ["two items with one id", (s) => void s.gear.push({ ...s.gear[0], diveIds: [] }), inventory],
  ["a service of a missing item", (s) => void (s.gearServices[0].gearId = "g2"), service],
  ["two services with one id", (s) => void s.gearServices.push({ ...s.gearServices[0] }), service],
  ["a service reminder before its date", (s) => void (s.gearServices[0].nextDueOn = "2024-04-01"), service],
  ["a trip without an id", (s) => void (s.trips[0].id = ""), trip],
  ["a trip on a missing dive", (s) => void (s.trips[0].diveIds = ["gone"]), trip],
  ["a trip that ends before it starts", (s) => void (s.trips[0].endsOn = "2024-05-01"), trip],
  ["two trips with one id", (s) => void s.trips.push({ ...s.trips[0], diveIds: [] }), trip],
  ["a draft of a missing dive", (s) => void (s.drafts[0].diveId = "gone"), storyFormat],
  ["a trip draft of a missing trip", (s) => void (s.tripDrafts[0].tripId = "t2"), storyFormat],
  ["a draft whose title is not text", (s) => void (s.drafts[0].source.title = null), storyFormat],
  ["a draft without blocks", (s) => void delete s.tripDrafts[0].source.blocks, storyFormat],
  ["a block of another type", (s) => void (s.drafts[0].source.blocks[0].type = "image"), storyFormat],
  ["a block whose content is not text", (s) => void (s.drafts[0].source.blocks[0].content = 3), storyFormat],
  ["a draft with an empty title and no blocks", (s) => void (s.drafts[0].source = { title: "", blocks: [] }), "passes"],
  ["skipped keys that are not a list", (s) => void (s.skippedImportKeys = 42), "passes"],
];

const boundRows: [string, Breakage, string][] = [
  ["the valid bound library", () => {}, "passes"],
  ["a local logbook in a bound library", (s) => void (s.logbook = { userId: "", id: uuid(2), name: "Travel", origin: "local", legacySiteId: null }), logbook],
  ["an account logbook of another user", (s) => void (s.logbook.userId = uuid(11)), logbook],
  ["an account logbook with a site", (s) => void (s.logbook.legacySiteId = "site-1"), logbook],
  ["a bound legacy-site logbook", (s) => void (s.logbook = { ...s.logbook, origin: "legacy-site", legacySiteId: "site-1" }), "passes"],
  ["a user id that is not a UUID", (s) => void (s.logbook.userId = s.sync.binding.userId = "user-1"), logbook],
  ["two checkpoints of one record", (s) => void s.accountCheckpoints.push({ ...s.accountCheckpoints[0] }), checkpoints],
  ["a checkpoint without a record id", (s) => void (s.accountCheckpoints[0].recordId = ""), checkpoints],
  ["a checkpoint revision that is not a UUID", (s) => void (s.accountCheckpoints[0].revision = "7"), checkpoints],
  ["an upper-case fingerprint", (s) => void (s.accountCheckpoints[0].fingerprint = "F".repeat(64)), checkpoints],
  ["a 63-digit fingerprint", (s) => void (s.accountCheckpoints[0].fingerprint = "f".repeat(63)), checkpoints],
  ["a link to a missing dive", (s) => void (s.sync.links[0].localId = "gone"), links],
  ["a link with an empty remote id", (s) => void (s.sync.links[0].remoteId = ""), links],
  ["two links of one dive", (s) => void s.sync.links.push({ localId: s.records[0].id, remoteId: "remote-2" }), links],
  ["two dives linked to one remote record", (s) => void s.sync.links.push({ localId: s.records[1].id, remoteId: "remote-1" }), links],
  ["a binding without a site name", (s) => void (s.sync.binding.siteName = ""), account],
  ["a binding without a site id", (s) => void delete s.sync.binding.siteId, account],
  ["a binding without an e-mail", (s) => void (s.sync.binding.email = ""), "passes"],
];

describe("validateSnapshot", () => {
  it.each(localRows)("local library: %s", (_what, breakage, expected) => {
    const snapshot = localLibrary();
    breakage(snapshot);
    expect(sentenceOf(() => validateSnapshot(snapshot))).toBe(expected);
  });

  it.each(boundRows)("bound library: %s", (_what, breakage, expected) => {
    const snapshot = boundLibrary();
    breakage(snapshot);
    expect(sentenceOf(() => validateSnapshot(snapshot))).toBe(expected);
  });

  it("returns the very snapshot it was given", () => {
    const snapshot = boundLibrary();
    expect(validateSnapshot(snapshot)).toBe(snapshot);
  });

  it("accepts the native side's empty library and refuses what is not a snapshot", () => {
    const empty = JSON.parse(
      '{"sync":{"binding":null,"links":[]},"logbook":null,"accountCheckpoints":[],"revision":0,"records":[],' +
        '"skippedImportKeys":[],"drafts":[],"trips":[],"tripDrafts":[],"gear":[],"gearServices":[],"critters":[],"sightings":[]}',
    );
    expect(sentenceOf(() => validateSnapshot(empty))).toBe("passes");
    for (const value of [null, [], "snapshot", 7]) expect(sentenceOf(() => validateSnapshot(value))).toBe(format);
  });

  it("reports the first broken step when several are broken", () => {
    const steps: [Breakage, string][] = [
      [(s) => void (s.revision = 2 ** 53), format],
      [(s) => void (s.sync.links = {}), syncState],
      [(s) => void (s.logbook.origin = "x"), logbook],
      [(s) => void (s.accountCheckpoints = {}), checkpoints],
      [(s) => void (s.records[0].id = ""), identity],
      [(s) => void (s.sync.links[0].remoteId = ""), links],
      [(s) => void (s.sync.binding.siteName = ""), account],
      [(s) => void (s.critters[0].group = ""), critter],
      [(s) => void (s.sightings[0].id = ""), sighting],
      [(s) => void (s.gear[0].name = ""), inventory],
      [(s) => void (s.gearServices[0].notes = ""), service],
      [(s) => void (s.trips[0].name = ""), trip],
      [(s) => void (s.drafts[0].source = null), storyFormat],
    ];
    // Each snapshot breaks every step from the given one on, the later ones first.
    steps.forEach(([, expected], from) => {
      const snapshot = boundLibrary();
      for (const [breakage] of steps.slice(from).reverse()) breakage(snapshot);
      expect(sentenceOf(() => validateSnapshot(snapshot))).toBe(expected);
    });
  });
});

describe("records held by several snapshots", () => {
  // The record check reads `sidecar` first; counting those reads shows whether a record was checked again.
  function counted(record: object): { record: object; reads: () => number } {
    let reads = 0;
    const sidecar = (record as { sidecar: unknown }).sidecar;
    Object.defineProperty(record, "sidecar", { enumerable: true, get: () => (reads += 1, sidecar) });
    return { record, reads: () => reads };
  }

  it("checks a record once, while the checks that span records run over every snapshot", () => {
    const first = localLibrary();
    const { record, reads } = counted(first.records[1]!);
    expect(sentenceOf(() => validateSnapshot(first))).toBe("passes");
    const checked = reads();
    expect(checked).toBeGreaterThan(0);

    const next = { ...localLibrary(), records: [localLibrary().records[0], record] } as any;
    expect(sentenceOf(() => validateSnapshot(next))).toBe("passes");
    expect(reads()).toBe(checked);

    const twice = { ...localLibrary(), records: [record, record] } as any;
    expect(sentenceOf(() => validateSnapshot(twice))).toBe(identity);
    const unlinked = { ...localLibrary(), records: [record] } as any;  // the trip, gear and sighting name a dive now gone
    expect(sentenceOf(() => validateSnapshot(unlinked))).not.toBe("passes");
  });

  it("checks again a record that failed", () => {
    const broken = localLibrary();
    (broken.records[0] as any).sidecar = null;
    const { record, reads } = counted(broken.records[0]!);
    expect(sentenceOf(() => validateSnapshot(broken))).not.toBe("passes");
    const before = reads();
    expect(sentenceOf(() => validateSnapshot({ ...localLibrary(), records: [record, localLibrary().records[1]] }))).not.toBe("passes");
    expect(reads()).toBeGreaterThan(before);
  });
});
