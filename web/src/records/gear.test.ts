// The equipment and service checks: each rule's sentence, in the order the rules run, and the values at
// their limits.

import { describe, expect, it } from "vitest";
import { sentenceOf } from "../testing/sentence";
import type { GearItem, GearService } from "../library/inventory";
import { checkEquipment, checkService } from "./gear";

const item: GearItem = {
  id: "g1", name: "Wing", category: "bcd", maker: "", model: "", serialNumber: "", acquiredOn: "2024-02-29",
  status: "active", notes: "", photoDataUrl: null, serviceDueOn: "", diveIds: ["d1", "d2"],
};
const service: GearService = { id: "s1", gearId: "g1", performedOn: "2024-05-01", provider: "", notes: "Annual service", nextDueOn: "" };

const name = "Give your equipment a name.";
const choice = "Choose a valid category and status.";
const photo = "Choose a local JPEG photo under 2 MB.";
const dates = "Choose valid calendar dates.";
const once = "Choose each dive only once.";
const jpeg = (length: number) => `data:image/jpeg;base64,${"A".repeat(length - 23)}`;

describe("equipment check", () => {
  it.each<[string, Partial<Record<keyof GearItem, unknown>>, string]>([
    ["a complete item", {}, "passes"],
    ["an empty id", { id: "" }, name],
    ["a missing id", { id: undefined }, name],
    ["a blank name", { name: " \u00a0\t" }, name],
    ["a name that is not text", { name: 7 }, name],
    ["an unknown category", { category: "Regulator" }, choice],
    ["an inherited key as status", { status: "toString" }, choice],
    ["a photo at 2,097,152 characters", { photoDataUrl: jpeg(2_097_152) }, "passes"],
    ["a photo one character longer", { photoDataUrl: jpeg(2_097_153) }, photo],
    ["a PNG photo", { photoDataUrl: "data:image/png;base64,AAAA" }, photo],
    ["a photo with no data", { photoDataUrl: "data:image/jpeg;base64," }, photo],
    ["an absent photo (null is the no-photo value)", { photoDataUrl: undefined }, photo],
    ["30 February", { acquiredOn: "2023-02-30" }, dates],
    ["29 February of a common year", { serviceDueOn: "2023-02-29" }, dates],
    ["the year 0000", { serviceDueOn: "0000-01-01" }, dates],
    ["a date that is not text", { acquiredOn: null }, dates],
    ["a dive twice", { diveIds: ["d1", "d1"] }, once],
    ["dives that are not a list", { diveIds: "d1" }, once],
    ["no dives", { diveIds: [] }, "passes"],
    ["a blank name before a bad category", { name: "", category: "x" }, name],
    ["a bad photo before a bad date", { photoDataUrl: "x", acquiredOn: "x" }, photo],
  ])("%s", (_what, change, expected) => {
    expect(sentenceOf(() => checkEquipment({ ...item, ...change }))).toBe(expected);
  });
});

describe("service check", () => {
  const work = "Describe the service work.";
  const date = "Choose a valid service date.";
  const order = "The next reminder must be on or after the service date.";
  it.each<[string, Partial<Record<keyof GearService, unknown>>, string]>([
    ["a complete entry", {}, "passes"],
    ["a reminder on the service day", { nextDueOn: "2024-05-01" }, "passes"],
    ["an empty id", { id: "" }, work],
    ["an empty gear id", { gearId: "" }, work],
    ["blank notes", { notes: "  " }, work],
    ["no service date", { performedOn: "" }, date],
    ["an unreal service date", { performedOn: "2024-13-01" }, date],
    ["an unreal reminder", { nextDueOn: "2024-04-31" }, date],
    ["a reminder the day before", { nextDueOn: "2024-04-30" }, order],
    ["blank notes before a missing date", { notes: "", performedOn: "" }, work],
  ])("%s", (_what, change, expected) => {
    expect(sentenceOf(() => checkService({ ...service, ...change }))).toBe(expected);
  });
});
