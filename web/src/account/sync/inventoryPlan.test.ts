import { describe, expect, it } from "vitest";
import type { InventoryData } from "../../library/inventory";
import { boundLibrary, localLibrary } from "../../library/fixtures/library";
import { sentenceOf } from "../../testing/sentence";
import {
  type ListedInventoryItem,
  type StoredInventoryState,
  acceptRemoteCopy,
  diveIdentities,
  inventoryRevision,
  localInventory,
  mergeInventory,
  planInventoryItem,
  readManifestPage,
  renameDiveLinks,
} from "./inventoryPlan";

const library = localLibrary();
const [wing] = [...localInventory(library).values()].filter((data) => data.kind === "gear");
const gear = wing as Extract<InventoryData, { kind: "gear" }>;
const edited = (notes: string): InventoryData => ({ ...gear, item: { ...gear.item, notes } });
const r = (n: number) => String(n).repeat(64).slice(0, 64);
const state = (local: InventoryData, revision: string): StoredInventoryState =>
  ({ remote: { data: local, revision }, local, mappedDiveIds: [] });
const listed = (revision: string, deleted = false): ListedInventoryItem => ({ kind: "gear", id: "g1", revision, deleted });

describe("planInventoryItem", () => {
  it.each([
    ["new here", undefined, undefined, gear, { action: "write", expectedRevision: null }],
    ["new in the cloud", undefined, listed(r(1)), undefined, { action: "read" }],
    ["in both, never agreed", undefined, listed(r(1)), gear, { action: "merge" }],
    ["unchanged", state(gear, r(1)), listed(r(1)), gear, { action: "none" }],
    ["changed here only", state(gear, r(1)), listed(r(1)), edited("new"), { action: "write", expectedRevision: r(1) }],
    ["changed in the cloud only", state(gear, r(1)), listed(r(2)), gear, { action: "read" }],
    ["changed on both sides", state(gear, r(1)), listed(r(2)), edited("new"), { action: "merge" }],
    ["deleted there, unchanged here", state(gear, r(1)), listed(r(1), true), gear, { action: "applyDeletion" }],
    ["deleted there, changed here", state(gear, r(1)), listed(r(1), true), edited("new"), { action: "keepDeleted" }],
    ["deleted there and gone here", state(gear, r(1)), listed(r(1), true), undefined, { action: "none" }],
    ["missing from the list, changed here", state(gear, r(1)), undefined, edited("x"), { action: "write", expectedRevision: null }],
    ["missing from the list, unchanged", state(gear, r(1)), undefined, gear, { action: "none" }],
  ] as const)("%s", (_, stored, entry, local, expected) => {
    expect(planInventoryItem(stored, entry, local)).toEqual(expected);
  });

  it("compares copies by their normal form, not by key or list order", () => {
    const reordered = { ...gear, item: { ...gear.item, diveIds: [...gear.item.diveIds].reverse() } };
    expect(planInventoryItem(state(gear, r(1)), listed(r(1)), reordered)).toEqual({ action: "none" });
  });
});

describe("acceptRemoteCopy", () => {
  const data = gear;
  const revision = inventoryRevision(data);
  it("believes a copy whose revision is the digest of its data, whatever the key order", () => {
    const shuffled = { services: data.services, item: data.item, kind: "gear" };
    expect(inventoryRevision(shuffled)).toBe(revision);
    expect(acceptRemoteCopy({ kind: "gear", id: "g1", data: shuffled, revision }, "gear", "g1").revision).toBe(revision);
    expect(revision).toMatch(/^[0-9a-f]{64}$/);
  });
  it.each([
    ["another revision", { data, revision: r(1) }, "gear", "g1"],
    ["the digest in upper case", { data, revision: revision.toUpperCase() }, "gear", "g1"],
    ["data changed after the digest", { data: edited("later"), revision }, "gear", "g1"],
    ["no revision", { data }, "gear", "g1"],
    ["another item", { data, revision }, "gear", "g2"],
    ["another kind", { data, revision }, "critter", "g1"],
  ] as const)("refuses %s", (_, reply, kind, id) => {
    expect(sentenceOf(() => acceptRemoteCopy(reply, kind, id))).toBe("A cloud inventory item did not match its revision. Retry sync later.");
  });
});

describe("dive links", () => {
  const [first, second] = library.records.map((record) => record.id) as [string, string];
  it("a site library names dives by its links; an account logbook by the ids it has checkpoints for", () => {
    const site = diveIdentities({ ...library, sync: { binding: null, links: [{ localId: first, remoteId: "r1" }] } });
    expect([site.toCloud(first), site.toCloud(second), site.toLocal("r1"), site.toLocal(first)]).toEqual(["r1", undefined, first, undefined]);
    const account = diveIdentities(boundLibrary());
    expect([account.toCloud(first), account.toCloud(second), account.toLocal(first)]).toEqual([first, undefined, first]);
  });
  it("drops the links that have no counterpart and counts them, sightings with their dive", () => {
    const rename = (id: string) => (id === first ? "r1" : undefined);
    const renamed = renameDiveLinks(gear, rename);
    expect([renamed.dropped, renamed.data.kind === "gear" && renamed.data.item.diveIds]).toEqual([1, ["r1"]]);
    const critter = localInventory(library).get("critter/c1")!;
    const moved = renameDiveLinks(critter, () => undefined);
    expect([moved.dropped, moved.data.kind === "critter" && moved.data.sightings]).toEqual([1, []]);
  });
});

describe("readManifestPage", () => {
  it("reads entries, the deletion flag and the end of the list", () => {
    const page = readManifestPage({ items: [{ kind: "gear", id: "g1", revision: r(1), deleted: true }], cursor: null });
    expect(page).toEqual({ items: [{ kind: "gear", id: "g1", revision: r(1), deleted: true }], cursor: "" });
    expect(readManifestPage({ items: [], cursor: "200" }).cursor).toBe("200");
  });
  it.each([
    ["no items", { cursor: "" }],
    ["more than a page", { items: Array.from({ length: 201 }, (_, i) => ({ kind: "gear", id: `g${i}`, revision: r(1) })) }],
    ["a kind of its own", { items: [{ kind: "trip", id: "t", revision: r(1) }] }],
    ["a cursor that is a number", { items: [], cursor: 5 }],
  ])("refuses %s", (_, answer) => {
    expect(sentenceOf(() => readManifestPage(answer))).toBe("The cloud inventory list could not be read.");
  });
});

describe("mergeInventory", () => {
  const service = (id: string, notes: string) =>
    ({ id, gearId: "g1", performedOn: "2024-05-01", provider: "", notes, nextDueOn: "" });
  const withServices = (notes: string, ...services: ReturnType<typeof service>[]): InventoryData =>
    ({ ...gear, item: { ...gear.item, notes }, services });
  it("keeps the fields each side changed and this computer's where both did", () => {
    const base = { ...withServices("base"), item: { ...gear.item, notes: "base", maker: "" } } as InventoryData;
    const mine = { ...base, item: { ...(base as typeof gear).item, notes: "mine" } } as InventoryData;
    const theirs = { ...base, item: { ...(base as typeof gear).item, maker: "Acme", notes: "theirs" } } as InventoryData;
    const merged = mergeInventory(base, mine, theirs) as typeof gear;
    expect([merged.item.notes, merged.item.maker]).toEqual(["mine", "Acme"]);
  });
  it("adds the services either side added and drops one the other side removed unchanged", () => {
    const base = withServices("", service("s1", "O-rings"), service("s2", "Old"));
    const mine = withServices("", service("s1", "O-rings"), service("s2", "Old"), service("s3", "Mine"));
    const theirs = withServices("", service("s1", "O-rings"), service("s4", "Theirs"));
    const merged = mergeInventory(base, mine, theirs) as typeof gear;
    expect(merged.services.map((s) => s.id)).toEqual(["s1", "s3", "s4"]);
  });
  it("without an agreement this computer's fields win and both sides' entries stay", () => {
    const merged = mergeInventory(undefined, withServices("mine", service("s1", "a")), withServices("theirs", service("s2", "b"))) as typeof gear;
    expect([merged.item.notes, merged.services.map((s) => s.id)]).toEqual(["mine", ["s1", "s2"]]);
  });
  it("keeps one sighting per dive, this computer's", () => {
    const critter = localInventory(library).get("critter/c1") as Extract<InventoryData, { kind: "critter" }>;
    const [seen] = critter.sightings;
    const theirs = { ...critter, sightings: [{ ...seen!, id: "x9", notes: "theirs" }] };
    const merged = mergeInventory(undefined, critter, theirs) as typeof critter;
    expect(merged.sightings.map((s) => s.id)).toEqual(["x1"]);
  });
});
