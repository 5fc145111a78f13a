// Speed of opening the equipment form and the trip form on a 10,000-dive library: each form lists every dive
// as a choice (newest first for the gear, in trip order for the trip), with the item's or trip's linked dives
// checked. Opening is the form's first render into the document, synchronously, with paint still to come.
// Goal (median): 200 ms from the request to the form in the document.

import { createElement, type FunctionComponent } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { bench, describe } from "vitest";
import { seeded } from "./seeded";
import { localLibrary } from "../src/library/fixtures/library";
import type { DiveRecord } from "../src/library/model";
import { fileDive, shaA } from "../src/library/model/fixtures/dives";
import type { Snapshot } from "../src/library/snapshot";
import { GearEdit, TripEdit } from "../src/records/screens";

const next = seeded(37);
const words = ["reef", "wall", "wreck", "cave", "drift", "night", "kelp", "canyon", "arch", "garden"];
const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)]!;

/** Dives every nine hours over ten years, each with its own title, site and number; the forms read no samples. */
function dives(count: number): DiveRecord[] {
  const template = fileDive(shaA);
  return Array.from({ length: count }, (_, i) => {
    const day = new Date(Date.UTC(2016, 0, 1) + i * 9 * 3_600_000).toISOString().slice(0, 19);
    return {
      ...template, id: `dive-${i}`, importKey: `key-${i}`, sourceStartedAtLocal: day,
      sidecar: {
        ...template.sidecar, title: `${pick(words)} ${pick(words)}`,
        site: { name: `${pick(words)} point`, region: i % 3 ? "Dahab" : null, sharePosition: false },
        dive: { ...template.sidecar.dive, number: i + 1, startedAt: `${day}Z`, durationSeconds: 3000 + (i % 900), maxDepthM: 18 + (i % 20) },
      },
    };
  });
}

const base = localLibrary();
const records = dives(10_000);
// The item and the trip each hold a tenth of the dives, spread over the library.
const linked = records.filter((_, i) => i % 10 === 0).map((record) => record.id);
const snapshot: Snapshot = {
  ...base, records,
  gear: base.gear.map((item) => ({ ...item, diveIds: linked })),
  trips: base.trips.map((trip) => ({ ...trip, startsOn: "", endsOn: "", diveIds: linked })),
};
const none = () => {};
const common = {
  snapshot, busy: false, syncing: false, onBusy: none, onDirty: none, onRefresh: async () => {}, onSaved: none, onCancel: none,
};

const container = document.createElement("div");
document.body.append(container);

/** One opening: a fresh root, the form rendered into it, then taken down again for the next. */
function open<P extends object>(form: FunctionComponent<P>, props: P) {
  const root = createRoot(container);
  flushSync(() => root.render(createElement(form, props)));
  if (!container.querySelector("form")) throw new Error("the form did not render");
  root.unmount();
}

describe("record forms", () => {
  bench("equipment form: open at 10000 dives", () => {
    open(GearEdit, { ...common, item: snapshot.gear[0]!, seed: null });
  }, { time: 3000, warmupIterations: 3 });
  bench("trip form: open at 10000 dives", () => {
    open(TripEdit, { ...common, trip: snapshot.trips[0]! });
  }, { time: 3000, warmupIterations: 3 });
});
