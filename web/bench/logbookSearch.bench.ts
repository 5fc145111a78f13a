// Speed of one key typed into the logbook's search at 2,000 dives: the logbook screen filters the list and
// renders its shown rows, month headings and quick view again, synchronously, into the document. The
// records are read as the page reads a snapshot, with each profile's 3,000 samples kept compact until the
// quick view first draws that dive. The typed text grows and shrinks again letter by letter, as a diver types
// and corrects. Goal (median): 50 ms from the key to the rows in the document, with paint still to come.

import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { bench, describe } from "vitest";
import { seeded } from "./seeded";
import { readEntries } from "../src/library/compactSamples";
import { localLibrary } from "../src/library/fixtures/library";
import { Logbook } from "../src/library/logbook/Logbook";
import type { DiveRecord } from "../src/library/model";
import { fileDive, shaA } from "../src/library/model/fixtures/dives";
import type { Snapshot } from "../src/library/snapshot";

const next = seeded(31);
const words = ["reef", "wall", "wreck", "cave", "drift", "night", "kelp", "canyon", "arch", "garden"];
const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)]!;

/** The records' JSON text as the shell sends it, every profile with its own 3,000 samples of a 100-minute dive. */
function snapshotRecords(count: number): DiveRecord[] {
  const template = fileDive(shaA);
  const texts: string[] = [];
  for (let i = 0; i < count; i += 1) {
    const day = new Date(Date.UTC(2023, 0, 1) + i * 9 * 3_600_000).toISOString().slice(0, 19);
    const samples = Array.from({ length: 3000 }, (_, k) => [k * 2, Math.round((30 * Math.sin((Math.PI * k) / 3000) + next()) * 100) / 100]);
    const profile = { schemaVersion: 1, columns: ["elapsedSeconds", "depthM"], samples, events: [] };
    const recording = { ...template.recordings![0]!, id: `recording-${i}`, sourceKey: `key-${i}`, profile };
    const tags = [...new Set([pick(words), pick(words)])];
    texts.push(JSON.stringify({
      ...template, id: `dive-${i}`, importKey: `key-${i}`, sourceStartedAtLocal: day, storyStatus: next() < 0.1 ? "draft" : "none",
      annotations: { tags, buddies: [{ kind: "name", name: `${pick(words)} ${i}` }] },
      sidecar: {
        ...template.sidecar, title: `${pick(words)} ${pick(words)}`,
        site: { name: `${pick(words)} point`, region: i % 3 ? "Dahab" : null, sharePosition: false },
        dive: { ...template.sidecar.dive, number: i + 1, startedAt: `${day}Z`, durationSeconds: 5998, maxDepthM: 31 },
      },
      profile, recordings: [recording], primaryRecordingId: recording.id, identityRecordingId: recording.id,
    }));
  }
  return readEntries(texts.join(",")) as DiveRecord[];
}

const snapshot: Snapshot = { ...localLibrary(), drafts: [], records: snapshotRecords(2000) };
const none = () => {};
const screen = (query: string) => createElement(Logbook, {
  snapshot, settings: { query, filter: "all", oldestFirst: false, limit: 100 }, onSettings: none, selectedId: null, onSelect: none,
  busy: false, onOpenDive: none, onAddDive: none, onImport: none, onBatchEdit: none, onBatchDelete: none, onGearUsage: none,
  onOpenCritter: none, onOpenTrip: none, deletionControl: () => null,
});

const container = document.createElement("div");
document.body.append(container);
const root = createRoot(container);
flushSync(() => root.render(screen("")));
const typed = ["r", "re", "ree", "reef", "ree", "re", "r", "", "w", "wa", "wal", "wall", "wal", "wa", "w", ""];
let key = 0;

// Each key ends with a turn of the event loop, as keys typed by hand do: React counts renders forced in one
// unbroken run as an update loop. The turn adds a timer's 1 ms or so to every figure.
const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe("logbook search", () => {
  bench("logbook search: one key at 2000 dives", async () => {
    const query = typed[key++ % typed.length]!;
    flushSync(() => root.render(screen(query)));
    await nextTurn();
  }, { time: 4000, warmupIterations: typed.length });
});
