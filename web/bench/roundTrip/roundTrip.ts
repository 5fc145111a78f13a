// A page for the write benchmark and the end-to-end check of snapshot changes, served to a test build in
// place of the product: it loads the library, then each call of `roundTrip()` saves one hand-entered dive
// through the library API and answers where the time went and how many records of the snapshot before are
// the very objects of the one after. Not part of the product's build.

import "../../src/invoke";
import { libraryApi } from "../../src/library/api";
import { diveDetailsOf, newManualDive, validateRecord } from "../../src/library/model";
import type { Snapshot } from "../../src/library/snapshot";
import { RecordPieces } from "../../src/snapshotPieces";

interface LoadFigures {
  /** From the call until the snapshot is handed over: native load, transfer and the reading of its pieces. */
  invokeMs: number;
  /** From the call until the first run of records is read: the native load and the first pieces' way. */
  firstMs: number;
  /** After that, the time spent waiting for the other pieces, from the end of reading one to the arrival of the
   * next: their transfer, as the page sees it. */
  transferMs: number;
  /** Reading the pieces (parse, compact samples, the checks of the records as they come). */
  readMs: number;
  pieces: number;
  validateMs: number;
  totalMs: number;
  records: number;
}

interface Figures {
  sendMs: number;
  validateMs: number;
  totalMs: number;
  snapshotBytes: number;
  records: number;
  keptRecords: number;
}

declare global {
  interface Window {
    fixture: { ready: boolean };
    prepare(): Promise<number>;
    firstLoad(): Promise<LoadFigures>;
    parseFloor(): Promise<{ parseMs: number; megabytes: number }>;
    roundTrip(): Promise<Figures>;
    gearTrip(): Promise<Figures>;
    snapshotText(): string;
  }
}

let snapshot: Snapshot | null = null;

const elapsed = (work: () => unknown): number => {
  const start = performance.now();
  work();
  return performance.now() - start;
};

window.prepare = async () => {
  snapshot = await libraryApi.loadLibrary();
  return snapshot.records.length;
};

// The library's first load on this page, read as the command wrapper reads it (the shell's pieces, each by the
// wrapper's reader), with its parts timed as they happen.
window.firstLoad = async () => {
  const reader = new RecordPieces();
  let first = 0;
  let readMs = 0;
  let transferMs = 0;
  let lastEnded = 0;
  let pieces = 0;
  const take = (text: string, total: number): unknown[] => {
    const begun = performance.now();
    const entries = reader.take(text, total);
    const ended = performance.now();
    if (pieces === 0) first = ended;
    else {
      transferMs += begun - lastEnded;
      readMs += ended - begun;
    }
    lastEnded = ended;
    pieces += 1;
    return entries;
  };
  const start = performance.now();
  const answer = (await window.quorvel!.invokeWithBase!("load_library", {}, "", take)).value as Snapshot;
  const invokeMs = performance.now() - start;
  const firstMs = pieces > 0 ? first - start : invokeMs;
  const validateMs = elapsed(() => libraryApi.validateSnapshot(answer));
  const totalMs = performance.now() - start;
  snapshot = answer;
  return {
    invokeMs: Math.round(invokeMs), firstMs: Math.round(firstMs), transferMs: Math.round(transferMs),
    readMs: Math.round(readMs), pieces, validateMs: Math.round(validateMs), totalMs: Math.round(totalMs),
    records: answer.records.length,
  };
};

// The page's own JSON.parse of the snapshot's whole text, as a load that reads every value would pay it.
window.parseFloor = async () => {
  const text = JSON.stringify(await window.quorvel!.invoke("load_library", {}));
  return { parseMs: Math.round(elapsed(() => JSON.parse(text))), megabytes: Math.round(text.length / 1e5) / 10 };
};

window.roundTrip = async () => {
  if (!snapshot) throw new Error("Call prepare() first.");
  const record = newManualDive(new Date());
  const details = {
    ...diveDetailsOf(record), title: "Shore dive",
    profileSummary: { durationSeconds: 2400, maxDepthM: 12.4, meanDepthM: null, waterTemperatureC: null },
  };
  const start = performance.now();
  const saved = await libraryApi.createManualDive(snapshot, record, details);
  const totalMs = performance.now() - start;
  // The same work again, outside the timed call: the check of the answer and the checks before sending.
  const validateMs = elapsed(() => libraryApi.validateSnapshot(saved));
  const checksMs = elapsed(() => validateRecord(saved.records.find((entry) => entry.id === record.id)));
  const before = new Set<object>(snapshot.records);
  const keptRecords = saved.records.filter((entry) => before.has(entry)).length;
  snapshot = saved;
  return {
    sendMs: Math.round(totalMs - validateMs - checksMs), validateMs: Math.round(validateMs), totalMs: Math.round(totalMs),
    snapshotBytes: 0, records: saved.records.length, keptRecords,
  };
};

// One equipment item saved through the library API, new each time, timed like a dive's save.
let gearSaved = 0;
window.gearTrip = async () => {
  if (!snapshot) throw new Error("Call prepare() first.");
  gearSaved += 1;
  const item = {
    id: `bench-gear-${Date.now()}-${gearSaved}`, name: "Wing", category: "bcd", maker: "", model: "", serialNumber: "",
    acquiredOn: "", status: "active", notes: "", photoDataUrl: null, serviceDueOn: "", diveIds: [],
  } as const;
  const start = performance.now();
  const saved = await libraryApi.saveGear(snapshot, { ...item, diveIds: [] });
  const totalMs = performance.now() - start;
  const validateMs = elapsed(() => libraryApi.validateSnapshot(saved));
  const before = new Set<object>(snapshot.records);
  const keptRecords = saved.records.filter((entry) => before.has(entry)).length;
  snapshot = saved;
  return {
    sendMs: Math.round(totalMs - validateMs), validateMs: Math.round(validateMs), totalMs: Math.round(totalMs),
    snapshotBytes: 0, records: saved.records.length, keptRecords,
  };
};

window.snapshotText = () => JSON.stringify(snapshot);

window.fixture = { ready: true };
