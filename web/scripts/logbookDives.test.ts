import { describe, expect, it } from "vitest";
import { localLibrary } from "../src/library/fixtures/library";
import { filterLogbook, monthKey } from "../src/library/logbook/filterLogbook";
import { validateSnapshot } from "../src/library/snapshot";
import { commitArgument, logbookDives } from "./logbookDives.mjs";

// The end-to-end cases and later screens count on these properties of the fixture, not on its exact values.
describe("the logbook fixture", () => {
  const records = logbookDives(250);
  const all = { query: "", filter: "all" as const, oldestFirst: true };

  it("passes the snapshot check the front end runs on every load", () => {
    const empty = { drafts: [], trips: [], tripDrafts: [], gear: [], gearServices: [], critters: [], sightings: [] };
    expect(() => validateSnapshot({ ...localLibrary(), ...empty, records })).not.toThrow();
  });

  it("numbers the dives 1 to N in date order over two years", () => {
    const ordered = filterLogbook(records, all, () => "none");
    expect(ordered.map((record) => record.sidecar.dive.number)).toEqual(records.map((_, index) => index + 1));
    const months = new Set(records.map(monthKey));
    expect(months.size).toBeGreaterThanOrEqual(23);
    expect(months.size).toBeLessThanOrEqual(25);
    expect(new Set(records.map((record) => record.id)).size).toBe(250);
  });

  it("finds exactly dive 137 by its one buddy's name", () => {
    const found = filterLogbook(records, { ...all, query: "Zephyr Quill" }, () => "none");
    expect(found.map((record) => record.sidecar.dive.number)).toEqual([137]);
  });

  it("has dives without a site, sites without a region, positions, tags and buddies", () => {
    const sites = records.map((record) => record.sidecar.site);
    expect(records.filter((record) => !record.sidecar.site).map((record) => (record.sidecar.dive.number ?? 0) % 10)).toEqual(Array(25).fill(0));
    expect(sites.some((site) => site && !site.region)).toBe(true);
    expect(sites.some((site) => site?.position) && sites.some((site) => site && !site.position)).toBe(true);
    expect(records.every((record) => (record.annotations?.tags.length ?? 0) > 0)).toBe(true);
    expect(records.some((record) => (record.annotations?.buddies.length ?? 0) > 1)).toBe(true);
  });

  it("gives the same dives for the same count, and a commit argument for a fresh library", () => {
    expect(logbookDives(250)).toEqual(records);
    expect(logbookDives(40)[39]!.sidecar.dive.number).toBe(40);
    const argument = commitArgument(3);
    expect(argument.revision).toBe(4_294_967_296);
    expect(argument.inventory).toBeNull();
    expect(argument.records).toHaveLength(3);
  });
});
