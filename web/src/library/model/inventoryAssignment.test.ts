// @vitest-environment node
import { sha256 } from "js-sha256";
import { describe, expect, it } from "vitest";
import { outcome } from "./fixtures/edit";
import { assignImportedInventory } from "./inventoryAssignment";

const gear = (id: string, diveIds: string[]) => ({ id, name: "Fins", category: "fins", diveIds, notes: "" });
const critter = { id: "c1", name: "Turtle", scientificName: "", group: "reptile" };
const sighting = (id: string, critterId: string, diveId: string, notes = "") => ({ id, critterId, diveId, quantity: null, notes, removed: false });

describe("assignImportedInventory", () => {
  const diveMap = new Map([["i1", "L1"], ["i2", "L1"], ["i3", "L2"]]);

  it("keeps one sighting per critter and library dive, under an id made from both", () => {
    const inventory = {
      gear: [], critters: [critter],
      sightings: [sighting("s1", "c1", "i1", "first"), sighting("s2", "c1", "i2", "second"), sighting("s3", "c1", "i3")],
    };
    const assigned = assignImportedInventory(inventory, diveMap);
    expect(assigned.sightings).toEqual([
      { ...sighting("", "c1", "L1", "first"), id: `uddf-sighting-${sha256('["c1","L1"]')}` },
      { ...sighting("", "c1", "L2"), id: `uddf-sighting-${sha256('["c1","L2"]')}` },
    ]);
    // The digest of the eleven bytes ["c1","L1"], as sha256sum prints it.
    expect(assigned.sightings[0]!.id).toBe("uddf-sighting-5fc386ca8230cd97e2e2a5ddee19545470bac5e5520f8b10fa894103d11609d3");
    expect(assigned.critters).toEqual([critter]);
    expect(inventory.sightings[0]!.diveId).toBe("i1");
  });

  it("re-points gear to library dives without repeats, other fields unchanged", () => {
    const assigned = assignImportedInventory({ gear: [gear("g1", ["i3", "i1", "i2"])], critters: [], sightings: [] }, diveMap);
    expect(assigned.gear).toEqual([gear("g1", ["L2", "L1"])]);
  });

  it("escapes critter ids in the digest's JSON text", () => {
    const assigned = assignImportedInventory({ gear: [], critters: [], sightings: [sighting("s1", 'c"1', "i1")] }, diveMap);
    expect(assigned.sightings[0]!.id).toBe(`uddf-sighting-${sha256('["c\\"1","L1"]')}`);
  });

  it.each([
    ["a sighting", { gear: [], critters: [], sightings: [sighting("s1", "c1", "i9")] }],
    ["a gear item", { gear: [gear("g1", ["i1", "i9"])], critters: [], sightings: [] }],
  ])("refuses %s on a dive the import did not map", (_case, inventory) => {
    expect(outcome(() => assignImportedInventory(inventory, diveMap)))
      .toBe("Error: Equipment and wildlife could not be assigned to a dive. Your library has not changed.");
  });
});
