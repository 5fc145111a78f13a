// Speed of planning a batch edit: the review of one tag added to 2,000 dives, each with a few tags of its
// own (fixed seed), which the screen runs when the diver asks for the review and again on apply. Goal
// (median): 50 ms.

import { bench, describe } from "vitest";
import { seeded } from "./seeded";
import { planEdit } from "../src/edits/batchRules";
import { localLibrary } from "../src/library/fixtures/library";
import type { DiveRecord } from "../src/library/model";
import { fileDive, shaA } from "../src/library/model/fixtures/dives";

const next = seeded(61);
const template = fileDive(shaA);
const words = ["reef", "wreck", "night", "drift", "deco", "cave", "training", "photography"];
const records: DiveRecord[] = Array.from({ length: 2000 }, (_, i) => ({
  ...template, id: `dive-${i}`, importKey: `${shaA}:${i}`,
  annotations: { tags: words.filter(() => next() < 0.3), buddies: [] },
}));
const library = { ...localLibrary(), drafts: [], records };
const ids = records.map((record) => record.id);
const draft = { kind: "tags" as const, remove: false, tags: ["Wreck", "night"], customTag: " #Cold water", tripId: "", gearIds: [] };

describe("batch edit", () => {
  bench("batch edit: review tags on 2,000 dives", () => {
    planEdit(library, ids, draft);
  });
});
