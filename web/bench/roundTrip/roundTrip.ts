// A page for the write benchmark and the end-to-end check of snapshot changes, served to a test build in
// place of the product: it loads the library, then each call of `roundTrip()` saves one hand-entered dive
// through the library API and answers where the time went and how many records of the snapshot before are
// the very objects of the one after. Not part of the product's build.

import { libraryApi } from "../../src/library/api";
import { diveDetailsOf, newManualDive, validateRecord } from "../../src/library/model";
import type { Snapshot } from "../../src/library/snapshot";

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
    roundTrip(): Promise<Figures>;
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
    snapshotBytes: new TextEncoder().encode(JSON.stringify(saved)).length, records: saved.records.length, keptRecords,
  };
};

window.snapshotText = () => JSON.stringify(snapshot);

window.fixture = { ready: true };
