// Logbook numbers for newly imported dives: they continue the diver's own numbering after the newest dive of
// the library, keep the numbers their source gave them, and never take a number already in use.

import { diveIdentity } from "./identity";
import type { DiveRecord } from "./types";

export const maxLogbookNumber = 1_000_000;
export const numberLimitMessage =
  "The logbook number limit is 1,000,000. Edit your highest number before importing more dives.";

const startOf = (record: DiveRecord): number => Date.parse(record.sidecar.dive.startedAt);

/** The record with "number" among its manual fields, so that no later merge overwrites its logbook number. */
export function withManualNumber(record: DiveRecord): DiveRecord {
  const fields = record.manualFields ?? [];
  return fields.includes("number") ? record : { ...record, manualFields: [...fields, "number"] };
}

/** Highest of the values, or `fallback` when there is none. */
const highest = (values: readonly (number | null | undefined)[], fallback: number): number =>
  values.reduce<number>((best, value) => (typeof value === "number" && value > best ? value : best), fallback);

function withNumber(record: DiveRecord, number: number | undefined): DiveRecord {
  const { number: _previous, ...dive } = record.sidecar.dive;
  // The identity is the source's: it is frozen before this system gives the dive a number of its own.
  const identified = withManualNumber({ ...record, sourceIdentity: diveIdentity(record) });
  return { ...identified, sidecar: { ...record.sidecar, dive: number === undefined ? dive : { ...dive, number } } };
}

export function numberNewDives(libraryRecords: readonly DiveRecord[], planned: readonly DiveRecord[]): DiveRecord[] {
  const libraryIds = new Set(libraryRecords.map((record) => record.id));
  const fresh = planned.filter((record) => !libraryIds.has(record.id))
    .sort((a, b) => startOf(a) - startOf(b) || (a.importKey < b.importKey ? -1 : a.importKey > b.importKey ? 1 : 0));
  const sourceNumbered = fresh.filter((record) => record.importedLogbookNumber !== undefined);
  let running: number;
  let cutOff: number;
  if (libraryRecords.length > 0) {
    running = highest(libraryRecords.map((record) => record.sidecar.dive.number), 0);
    cutOff = highest(libraryRecords.map(startOf), -Infinity);
  } else {
    running = highest(fresh.map((record) => record.importedLogbookNumber), 0);
    cutOff = highest(sourceNumbered.map(startOf), -Infinity);
  }
  const used = new Set<number>([
    ...libraryRecords.map((record) => record.importedLogbookNumber ?? record.sidecar.dive.number),
    ...sourceNumbered.map((record) => record.importedLogbookNumber),
  ].filter((value): value is number => typeof value === "number"));

  const numbered = new Map<DiveRecord, DiveRecord>();
  for (const record of fresh) {
    const start = startOf(record);
    const source = record.importedLogbookNumber;
    if (source !== undefined) {
      if (start > cutOff) running = Math.max(running, source);
      numbered.set(record, withNumber(record, source));
    } else if (start > cutOff) {
      do running += 1; while (used.has(running));
      if (running > maxLogbookNumber) throw new Error(numberLimitMessage);
      used.add(running);
      numbered.set(record, withNumber(record, running));
    } else {
      numbered.set(record, withNumber(record, undefined));
    }
  }
  return planned.map((record) => numbered.get(record) ?? record);
}
