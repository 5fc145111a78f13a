// Speed of the import review, three runs each: planning 1,000 new dives of a file against a library of 2,000
// dives (goal: at most 2,000 ms), and the first render of the review screen of 1,000 new dives under jsdom
// (goal: at most 300 ms), which shows 100 rows and the figures of all.

import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { bench, describe } from "vitest";
import { ImportPreview } from "../src/computers/ImportPreview";
import { buildImportPlan } from "../src/computers/importReview";
import { localLibrary } from "../src/library/fixtures/library";
import type { DiveRecord } from "../src/library/model";
import { fileDive } from "../src/library/model/fixtures/dives";
import type { Snapshot } from "../src/library/snapshot";

const runs = { iterations: 3, time: 0, warmupIterations: 0, warmupTime: 0 };

/** `count` dives of one file, one a day from `firstDay` (days after 2018-01-01), at 09:00 UTC. */
function dives(sha: string, count: number, firstDay: number): DiveRecord[] {
  return Array.from({ length: count }, (_, n) => fileDive(sha, {
    entry: n, title: `Dive ${firstDay + n}`,
    startedAt: new Date(Date.UTC(2018, 0, 1 + firstDay + n, 9)).toISOString().replace(".000Z", "Z"),
  }));
}

const library: Snapshot = {
  ...localLibrary(), records: dives("a".repeat(64), 2000, 0), skippedImportKeys: [], drafts: [], trips: [], tripDrafts: [], gear: [],
  gearServices: [], critters: [], sightings: [],
};
const empty: Snapshot = { ...library, records: [] };
const payload = { records: dives("f".repeat(64), 1000, 2000), inventory: { gear: [], critters: [], sightings: [] }, skipped: 0, warnings: [] };
const preview = { gearIds: [], critterIds: [], gearAssignments: 0, sightings: 0, removedAssignmentsKept: 0 };
const plan = buildImportPlan(empty, payload);

describe("import review", () => {
  bench("review: plan 1,000 new dives on a 2,000-dive library", () => {
    const planned = buildImportPlan(library, payload);
    if (planned.result.added !== 1000) throw new Error(`${planned.result.added} new dives, not 1,000`);
  }, runs);

  bench("review: render 1,000 new dives", () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    flushSync(() => root.render(createElement(ImportPreview, {
      prepared: { version: 1, plan, inventory: preview, fileName: "bench.xml" }, busy: false, error: "",
      onImport: () => {}, onRefresh: () => {}, onCancel: () => {}, onDecisions: async () => {},
    })));
    if (host.querySelectorAll(".import-rows tbody tr").length !== 100) throw new Error("the review did not show 100 rows");
    root.unmount();
    host.remove();
  }, runs);
});
