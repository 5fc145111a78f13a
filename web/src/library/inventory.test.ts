// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  checkCritter, checkInventoryIdentity, checkInventoryKind, checkSighting, critterGroupLabels, critterIdentificationLabels,
  critterSightings, critterStatistics, critterSummary, gearCategoryLabels, gearStatusLabels, newCritter, newSighting,
  normalizeInventoryData, normalizeInventoryEntry, type Sighting,
} from "./inventory";
import { type DiveRecord, isUuid } from "./model";
import { outcome, removed, withValue, withValues } from "./model/fixtures/edit";

const photo = "data:image/jpeg;base64,/9j/4AAQSkZJRg==";
const service = (id: string, performedOn = "2024-01-10") =>
  ({ id, gearId: "g1", performedOn, provider: "Dive shop", notes: "Annual service", nextDueOn: "2025-01-10" });
const gear = {
  kind: "gear",
  item: {
    id: "g1", name: "Primary regulator", category: "regulator", maker: "Abyss", model: "R2", serialNumber: "SN-1",
    acquiredOn: "2023-02-28", status: "active", notes: "", photoDataUrl: photo, serviceDueOn: "2025-01-10", diveIds: ["d2", "d1"],
  },
  services: [service("s2"), service("s1")],
};
const sighting = (id: string, diveId: string, extra: Partial<Sighting> = {}) =>
  ({ id, critterId: "c1", diveId, quantity: 2, notes: "", removed: false, ...extra });
const critter = {
  kind: "critter",
  item: { id: "c1", name: "Hawksbill turtle", scientificName: "Eretmochelys imbricata", group: "reptile", identification: "confirmed", notes: "", photoDataUrl: null },
  sightings: [sighting("t2", "d1"), sighting("t1", "d2")],
};
const revision = "0123456789abcdef".repeat(4);

describe("label tables", () => {
  it("list the stored keys in screen order with their labels", () => {
    expect(Object.entries(gearCategoryLabels)).toEqual([
      ["regulator", "Regulator"], ["bcd", "BCD / wing"], ["computer", "Dive computer"], ["suit", "Exposure suit"],
      ["cylinder", "Cylinder"], ["fins", "Fins"], ["mask", "Mask"], ["light", "Light"], ["camera", "Camera"],
      ["accessory", "Accessory"], ["other", "Other"],
    ]);
    expect(Object.entries(gearStatusLabels)).toEqual([["active", "Active"], ["in-service", "In service"], ["retired", "Retired"]]);
    expect(Object.entries(critterGroupLabels)).toEqual([
      ["fish", "Fish"], ["shark-ray", "Sharks & rays"], ["mollusc", "Molluscs"], ["crustacean", "Crustaceans"],
      ["coral", "Corals & anemones"], ["echinoderm", "Sea stars & relatives"], ["reptile", "Reptiles"],
      ["mammal", "Marine mammals"], ["other", "Other / unknown"],
    ]);
    expect(Object.entries(critterIdentificationLabels)).toEqual([
      ["unknown", "Needs identification"], ["tentative", "Tentative ID"], ["confirmed", "Identified by me"],
    ]);
  });
});

describe("checkInventoryIdentity and checkInventoryKind", () => {
  it.each([["a", true], ["9", true], ["a".repeat(200), true], ["a._:-Z9", true], ["a".repeat(201), false], ["", false],
    [".a", false], ["_a", false], [":a", false], ["-a", false], ["a b", false], ["caf\u00e9", false], [7, false], [null, false]])(
    "%j passes: %s", (value, passes) => {
      expect(outcome(() => checkInventoryIdentity(value))).toBe(passes ? "passes" : "Error: Invalid inventory identity.");
    });

  it.each([["gear", true], ["critter", true], ["Gear", false], ["trip", false], [undefined, false]])("kind %j passes: %s", (value, passes) => {
    expect(outcome(() => checkInventoryKind(value))).toBe(passes ? "passes" : "Error: Invalid inventory kind.");
  });
});

const fieldsMessage = "Invalid inventory fields.";
const textMessage = "Invalid inventory text.";
const dateMessage = "Invalid inventory date.";
const photoMessage = "Choose a JPEG inventory photo under 2 MB.";
const choiceMessage = "Invalid inventory choice.";
const listMessage = "Too many inventory links or entries.";
const duplicateMessage = "Duplicate inventory identity or dive assignment.";
const ids = (count: number) => Array.from({ length: count }, (_, index) => `d${index}`);

describe("normalizeInventoryData", () => {
  it.each([
    ["an array", [gear], fieldsMessage],
    ["null", null, fieldsMessage],
    ["an extra key", { ...gear, owner: "me" }, fieldsMessage],
    ["another kind", { ...gear, kind: "trip" }, "Invalid inventory kind."],
    ["gear with sightings, even none", { ...gear, sightings: [] }, "Invalid gear fields."],
    ["a critter with services", { ...critter, services: [] }, "Invalid critter fields."],
    ["no item", withValue(gear, "item", removed), fieldsMessage],
    ["an item with an extra key", withValue(gear, "item.colour", "red"), fieldsMessage],
    ["an item identity of 201 characters", withValue(gear, "item.id", "g".repeat(201)), "Invalid inventory identity."],
    // The identity is checked before the name.
    ["a bad identity and a blank name", withValues(gear, { "item.id": "", "item.name": " " }), "Invalid inventory identity."],
    ["a blank name", withValue(gear, "item.name", " \t"), textMessage],
    ["a name of 1,001 characters", withValue(gear, "item.name", "n".repeat(1_001)), textMessage],
    ["a capitalised category", withValue(gear, "item.category", "Regulator"), choiceMessage],
    ["a category inherited by every object", withValue(gear, "item.category", "toString"), choiceMessage],
    ["a maker of 401 characters", withValue(gear, "item.maker", "m".repeat(401)), textMessage],
    ["a missing model", withValue(gear, "item.model", removed), textMessage],
    ["29 February of a common year", withValue(gear, "item.acquiredOn", "2023-02-29"), dateMessage],
    ["a date in the year 0000", withValue(gear, "item.acquiredOn", "0000-01-01"), dateMessage],
    ["a single-digit month", withValue(gear, "item.acquiredOn", "2024-1-01"), dateMessage],
    ["a date longer than ten characters", withValue(gear, "item.acquiredOn", "2024-01-01T"), textMessage],
    ["a status outside the table", withValue(gear, "item.status", "lost"), choiceMessage],
    ["notes of 20,001 characters", withValue(gear, "item.notes", "x".repeat(20_001)), textMessage],
    ["a PNG photo", withValue(gear, "item.photoDataUrl", "data:image/png;base64,iVBO"), photoMessage],
    ["a photo past 2,097,152 characters", withValue(gear, "item.photoDataUrl", photo + "A".repeat(2_097_153 - photo.length)), photoMessage],
    ["a photo that is no text", withValue(gear, "item.photoDataUrl", 5), textMessage],
    ["a missing photo", withValue(gear, "item.photoDataUrl", removed), textMessage],
    ["a service due date that is no date", withValue(gear, "item.serviceDueOn", "soon"), dateMessage],
    ["no dive list", withValue(gear, "item.diveIds", removed), listMessage],
    ["10,001 dives", withValue(gear, "item.diveIds", ids(10_001)), listMessage],
    ["a dive listed twice", withValue(gear, "item.diveIds", ["d1", "d2", "d1"]), duplicateMessage],
    ["a dive id with a space", withValue(gear, "item.diveIds", ["d 1"]), "Invalid inventory identity."],
    ["services that are no list", withValue(gear, "services", {}), listMessage],
    ["a service with an extra key", withValue(gear, "services.0.cost", 10), fieldsMessage],
    ["an empty service date", withValue(gear, "services.0.performedOn", ""), textMessage],
    ["an impossible service date", withValue(gear, "services.0.performedOn", "2024-02-30"), dateMessage],
    ["empty service notes", withValue(gear, "services.0.notes", ""), textMessage],
    ["a provider of 1,001 characters", withValue(gear, "services.0.provider", "p".repeat(1_001)), textMessage],
    ["a service of other gear", withValue(gear, "services.0.gearId", "g2"), "Invalid gear service relation or date."],
    ["a next service before this one", withValue(gear, "services.0.nextDueOn", "2024-01-09"), "Invalid gear service relation or date."],
    ["two services with one id", withValue(gear, "services.1.id", "s2"), duplicateMessage],
    ["a blank critter name", withValue(critter, "item.name", ""), textMessage],
    ["a group outside the table", withValue(critter, "item.group", "bird"), choiceMessage],
    ["an identification outside the table", withValue(critter, "item.identification", "sure"), choiceMessage],
    ["a critter photo that is no data URL", withValue(critter, "item.photoDataUrl", "https://example.com/t.jpg"), photoMessage],
    ["a quantity of 0", withValue(critter, "sightings.0.quantity", 0), "Invalid sighting quantity."],
    ["a quantity of 1.5", withValue(critter, "sightings.0.quantity", 1.5), "Invalid sighting quantity."],
    ["a quantity of 1,000,001", withValue(critter, "sightings.0.quantity", 1_000_001), "Invalid sighting quantity."],
    ["a quantity written as text", withValue(critter, "sightings.0.quantity", "2"), "Invalid sighting quantity."],
    ["a missing quantity", withValue(critter, "sightings.0.quantity", removed), "Invalid sighting quantity."],
    // The quantity and the removal flag come before the identities.
    ["a removal flag that is no boolean", withValues(critter, { "sightings.0.removed": 1, "sightings.0.id": "" }), "Invalid sighting removal."],
    ["a sighting identity of 201 characters", withValue(critter, "sightings.0.id", "t".repeat(201)), "Invalid inventory identity."],
    ["sighting notes that are no text", withValue(critter, "sightings.0.notes", null), textMessage],
    ["a sighting of another critter", withValue(critter, "sightings.0.critterId", "c2"), "Invalid critter sighting relation."],
    ["two sightings with one id", withValue(critter, "sightings.1.id", "t2"), duplicateMessage],
    ["two sightings on one dive, one removed", withValues(critter, { "sightings.1.diveId": "d1", "sightings.1.removed": true }), duplicateMessage],
    ["10,001 sightings", withValue(critter, "sightings", ids(10_001).map((id) => sighting(`t${id}`, id))), listMessage],
  ])("refuses %s", (_case, payload, message) => {
    expect(outcome(() => normalizeInventoryData(payload))).toBe(`Error: ${message}`);
  });

  it.each([
    ["a name of 1,000 characters", withValue(gear, "item.name", "n".repeat(1_000))],
    ["empty optional dates", withValues(gear, { "item.acquiredOn": "", "item.serviceDueOn": "", "services.0.nextDueOn": "" })],
    ["a leap day", withValue(gear, "item.acquiredOn", "2024-02-29")],
    ["a next service on the day of this one", withValue(gear, "services.0.nextDueOn", "2024-01-10")],
    ["no photo", withValue(gear, "item.photoDataUrl", null)],
    ["a photo of exactly 2,097,152 characters", withValue(gear, "item.photoDataUrl", photo + "A".repeat(2_097_152 - photo.length))],
    ["10,000 dives", withValue(gear, "item.diveIds", ids(10_000))],
    ["no services", withValue(gear, "services", [])],
    ["a quantity of 1,000,000", withValue(critter, "sightings.0.quantity", 1_000_000)],
    ["an unknown quantity", withValue(critter, "sightings.0.quantity", null)],
  ])("accepts %s", (_case, payload) => {
    expect(outcome(() => normalizeInventoryData(payload))).toBe("passes");
  });

  it("writes gear in its normal form: fixed key order, services and dives ascending", () => {
    const reversed = {
      services: [...gear.services].reverse().map((entry) => Object.fromEntries(Object.entries(entry).reverse())),
      item: Object.fromEntries(Object.entries(gear.item).reverse()),
      kind: "gear",
    };
    const normal = normalizeInventoryData(gear);
    expect(JSON.stringify(normalizeInventoryData(reversed))).toBe(JSON.stringify(normal));
    expect(Object.keys(normal)).toEqual(["kind", "item", "services"]);
    expect(Object.keys(normal.item)).toEqual([
      "id", "name", "category", "maker", "model", "serialNumber", "acquiredOn", "status", "notes", "photoDataUrl",
      "serviceDueOn", "diveIds",
    ]);
    if (normal.kind !== "gear") throw new Error("gear expected");
    expect(normal.item.diveIds).toEqual(["d1", "d2"]);
    expect(normal.services.map((entry) => entry.id)).toEqual(["s1", "s2"]);
    expect(Object.keys(normal.services[0]!)).toEqual(["id", "gearId", "performedOn", "provider", "notes", "nextDueOn"]);
  });

  it("writes a critter in its normal form, sightings by id whatever their dives", () => {
    const normal = normalizeInventoryData({ sightings: critter.sightings, item: critter.item, kind: "critter" });
    expect(Object.keys(normal)).toEqual(["kind", "item", "sightings"]);
    expect(Object.keys(normal.item)).toEqual(["id", "name", "scientificName", "group", "identification", "notes", "photoDataUrl"]);
    if (normal.kind !== "critter") throw new Error("critter expected");
    expect(normal.sightings.map((entry) => [entry.id, entry.diveId])).toEqual([["t1", "d2"], ["t2", "d1"]]);
    expect(Object.keys(normal.sightings[0]!)).toEqual(["id", "critterId", "diveId", "quantity", "notes", "removed"]);
  });

  it("sorts by code units, so upper case comes before lower case", () => {
    const normal = normalizeInventoryData(withValue(gear, "item.diveIds", ["b", "a", "B", "a1"]));
    expect(normal.kind === "gear" && normal.item.diveIds).toEqual(["B", "a", "a1", "b"]);
  });

  it("leaves its input as it was", () => {
    const input = structuredClone(gear);
    normalizeInventoryData(input);
    expect(input).toEqual(gear);
  });
});

describe("normalizeInventoryEntry", () => {
  it("keeps the revision and normalises the payload", () => {
    const entry = normalizeInventoryEntry({ revision, data: gear });
    expect(Object.keys(entry)).toEqual(["data", "revision"]);
    expect(entry).toEqual({ data: normalizeInventoryData(gear), revision });
  });

  it.each([
    ["an upper-case revision", { data: gear, revision: revision.toUpperCase() }, "Invalid inventory revision."],
    ["63 characters", { data: gear, revision: revision.slice(1) }, "Invalid inventory revision."],
    ["65 characters", { data: gear, revision: `${revision}0` }, "Invalid inventory revision."],
    ["no revision", { data: gear }, "Invalid inventory revision."],
    ["a revision before bad data", { data: null, revision: "r1" }, "Invalid inventory revision."],
    ["bad data", { data: { ...gear, sightings: [] }, revision }, "Invalid gear fields."],
    ["an extra key", { data: gear, revision, at: 1 }, fieldsMessage],
    ["an array", [gear, revision], fieldsMessage],
  ])("refuses %s", (_case, value, message) => {
    expect(outcome(() => normalizeInventoryEntry(value))).toBe(`Error: ${message}`);
  });
});

describe("blank critters and sightings", () => {
  it("gives a new critter a fresh UUID, empty texts and the unknown choices", () => {
    const blank = newCritter();
    expect(Object.keys(blank)).toEqual(["id", "name", "scientificName", "group", "identification", "notes", "photoDataUrl"]);
    expect(blank).toEqual({ id: blank.id, name: "", scientificName: "", group: "other", identification: "unknown", notes: "", photoDataUrl: null });
    expect(isUuid(blank.id) && blank.id[14] === "4").toBe(true);
    expect(newCritter().id).not.toBe(blank.id);
  });

  it("gives a new sighting a fresh UUID and the critter and dive when given", () => {
    const blank = newSighting("c1", "d1");
    expect(Object.keys(blank)).toEqual(["id", "critterId", "diveId", "quantity", "notes", "removed"]);
    expect(blank).toEqual({ id: blank.id, critterId: "c1", diveId: "d1", quantity: null, notes: "", removed: false });
    expect(newSighting()).toMatchObject({ critterId: "", diveId: "" });
    expect(isUuid(blank.id)).toBe(true);
  });
});

describe("checkCritter and checkSighting", () => {
  const named = { ...newCritter(), name: "Turtle" };
  it.each([
    ["a named critter", named, "passes"],
    ["a critter with a photo", { ...named, photoDataUrl: photo }, "passes"],
    ["no id", { ...named, id: "" }, "Error: Give this critter a name or a descriptive label."],
    ["a blank name", { ...named, name: " \n" }, "Error: Give this critter a name or a descriptive label."],
    ["a group outside the table", { ...named, group: "bird" }, "Error: Choose a valid group and identification status."],
    ["an identification outside the table", { ...named, identification: "hasOwnProperty" }, "Error: Choose a valid group and identification status."],
    ["a PNG photo", { ...named, photoDataUrl: "data:image/png;base64,iVBO" }, "Error: Choose a local JPEG photo under 2 MB."],
    ["a photo past 2,097,152 characters", { ...named, photoDataUrl: photo + "A".repeat(2_097_153 - photo.length) }, "Error: Choose a local JPEG photo under 2 MB."],
  ])("critter: %s", (_case, value, result) => {
    expect(outcome(() => checkCritter(value))).toBe(result);
  });

  const filled = { ...newSighting("c1", "d1"), quantity: 3 };
  const quantityMessage = "Error: Enter a whole number from 1 to 1,000,000, or leave the count unknown.";
  it.each([
    ["a sighting with a count", filled, "passes"],
    ["a sighting of unknown count", { ...filled, quantity: null }, "passes"],
    ["a count of 1,000,000", { ...filled, quantity: 1_000_000 }, "passes"],
    ["no critter", newSighting("", "d1"), "Error: Choose a critter and a dive."],
    ["no dive", newSighting("c1"), "Error: Choose a critter and a dive."],
    ["no id", { ...filled, id: "" }, "Error: Choose a critter and a dive."],
    ["a count of 0", { ...filled, quantity: 0 }, quantityMessage],
    ["a count of 1.5", { ...filled, quantity: 1.5 }, quantityMessage],
    ["a count of 1,000,001", { ...filled, quantity: 1_000_001 }, quantityMessage],
    ["a removal flag that is no boolean", { ...filled, removed: "no" }, "Error: Invalid sighting details."],
    ["notes that are no text", { ...filled, notes: null }, "Error: Invalid sighting details."],
  ])("sighting: %s", (_case, value, result) => {
    expect(outcome(() => checkSighting(value))).toBe(result);
  });
});

describe("critter views", () => {
  const dive = (id: string, startedAt: string) => ({ id, importKey: id, sidecar: { dive: { startedAt } } }) as unknown as DiveRecord;
  // d2 starts later than d1 although its text sorts first: instants are compared, not texts.
  const records = [
    dive("d1", "2024-05-01T10:00:00+02:00"), dive("d2", "2024-05-01T09:00:00Z"), dive("d3", "2024-04-01T09:00:00Z"),
    dive("d4", "2024-04-01T11:00:00+02:00"),
  ];
  const sightings: Sighting[] = [
    sighting("a", "d1"), sighting("b", "d3"), sighting("c", "d2"), sighting("d", "gone"), sighting("e", "d4", { removed: true }),
    { ...sighting("f", "d1"), critterId: "c2" }, { ...sighting("g", "d3"), critterId: "c3", removed: true },
  ];

  it("lists a critter's active sightings with their dives, newest first, leaving out unknown dives", () => {
    const listed = critterSightings("c1", sightings, records);
    expect(listed.map((entry) => [entry.id, entry.dive.id])).toEqual([["c", "d2"], ["a", "d1"], ["b", "d3"]]);
    expect(listed[0]).toEqual({ ...sighting("c", "d2"), dive: records[1] });
  });

  it("keeps the given order of sightings at one instant", () => {
    const same = [dive("x", "2024-05-01T10:00:00+02:00"), dive("y", "2024-05-01T08:00:00Z")];
    const listed = critterSightings("c1", [sighting("s2", "y"), sighting("s1", "x")], same);
    expect(listed.map((entry) => entry.id)).toEqual(["s2", "s1"]);
  });

  it("summarises the first and last dive, and only the count when there is none", () => {
    expect(critterSummary("c1", sightings, records)).toEqual({ count: 3, first: records[2], last: records[1] });
    expect(critterSummary("c3", sightings, records)).toEqual({ count: 0 });
  });

  it("counts seen and wanted critters over active sightings, those of missing dives included", () => {
    const critters = [{ id: "c1" }, { id: "c2" }, { id: "c3" }, { id: "c4" }];
    // c3 has only a removed sighting and c4 none: both are wanted. "gone" still counts as a dive.
    expect(critterStatistics(critters, sightings)).toEqual({ seen: 2, wanted: 2, sightings: 5, dives: 4 });
    expect(critterStatistics([], [])).toEqual({ seen: 0, wanted: 0, sightings: 0, dives: 0 });
  });
});
