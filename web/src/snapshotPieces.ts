// How the page takes a library snapshot that comes cut at its records: each run of entries is read in the turn
// it arrives, and the new records among them are checked there, so that no turn holds the page for the whole
// library. Profile samples stay compact until first used (see compactSamples). The check of the whole snapshot still runs once it is complete, in its own order and with its own
// sentences; it only skips the records already found sound here.

import { readEntries } from "./library/compactSamples";
import { checkArrivingRecord } from "./library/snapshot";

type Listener = (taken: number, total: number) => void;

/** Reads the runs of record entries of one snapshot and tells how far it has come. */
export class RecordPieces {
  private taken = 0;

  constructor(private readonly onProgress?: Listener) {}

  /** One run of whole entries as the shell sends it: their JSON texts joined by commas, without brackets. */
  readonly take = (text: string, total: number): unknown[] => {
    const entries = readEntries(text);
    for (const entry of entries) if (typeof entry === "object" && entry !== null) checkArrivingRecord(entry);
    this.taken += entries.length;
    this.onProgress?.(this.taken, total);
    return entries;
  };
}
