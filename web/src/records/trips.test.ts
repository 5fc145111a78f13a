// The trip check: each rule's sentence, in the order the rules run.

import { expect, it } from "vitest";
import { sentenceOf } from "../testing/sentence";
import { checkTrip, type Trip } from "./trips";

const trip: Trip = {
  id: "t1", name: "Red Sea", description: "", location: "", startsOn: "2024-03-01", endsOn: "2024-03-08",
  coverDataUrl: null, diveIds: ["d1"],
};

it.each<[string, Partial<Record<keyof Trip, unknown>>, string]>([
  ["a complete trip", {}, "passes"],
  ["no dates at all", { startsOn: "", endsOn: "" }, "passes"],
  ["only an end date", { startsOn: "" }, "passes"],
  ["a one-day trip", { endsOn: "2024-03-01" }, "passes"],
  ["a blank name", { name: "\u3000" }, "Give your trip a name."],
  ["an unreal start", { startsOn: "2024-02-30" }, "Choose valid trip dates."],
  ["a date in another form", { endsOn: "08/03/2024" }, "Choose valid trip dates."],
  ["an end before the start", { endsOn: "2024-02-29" }, "The trip end date must be on or after the start date."],
  ["a dive twice", { diveIds: ["d1", "d1"] }, "Choose each dive only once."],
  ["a blank name before bad dates", { name: "", startsOn: "x" }, "Give your trip a name."],
])("%s", (_what, change, expected) => {
  expect(sentenceOf(() => checkTrip({ ...trip, ...change }))).toBe(expected);
});
