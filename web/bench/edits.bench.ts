// Speed of planning a batch edit: the review of one tag added to 2,000 dives, each with a few tags of its
// own (fixed seed), which the screen runs when the diver asks for the review and again on apply; and the
// merge of 30 consecutive logs of 3,000 samples each. Goals (medians): 50 ms and 300 ms.

import { bench, describe } from "vitest";
import { seeded } from "./seeded";
import { planEdit } from "../src/edits/batchRules";
import { localLibrary } from "../src/library/fixtures/library";
import type { DiveRecord } from "../src/library/model";
import { fileDive, profileOf, shaA } from "../src/library/model/fixtures/dives";
import { planMerge } from "../src/edits/mergePlan";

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

// 30 logs of 3,000 samples a second apart, each starting a minute after the one before ends (about 25 hours).
const logs: DiveRecord[] = Array.from({ length: 30 }, (_, n) => {
  const points = Array.from({ length: 3000 }, (_, i) => [i, i === 0 || i === 2999 ? 0 : 5 + 10 * next()] as const);
  const start = new Date(Date.UTC(2024, 5, 1, 0, 0, 0) + n * (2999 + 60) * 1000).toISOString();
  const log = fileDive(`${String(n).padStart(2, "0")}${"d".repeat(62)}`, { startedAt: start, profile: profileOf(points) });
  return log;
});

describe("merge", () => {
  bench("merge: plan 30 logs of 3,000 samples", () => {
    if (planMerge(logs).record.id !== logs[0]!.id) throw new Error("the merge kept another log");
  });
});
