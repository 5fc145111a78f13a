// The library snapshots this page holds as bases for the native side's changes. Every call names the token of
// the last snapshot received; a snapshot answer then comes either whole or as a change against that base: the
// snapshot with each record the page already holds given as its place in the base's records. The change is
// turned back into the whole snapshot here, before any caller sees it, and records that did not change are
// the very objects of the base. A base stays held while a call that named it is under way.

/** A reply of the shell's bridge to a call that named its base. */
export interface BasedAnswer {
  value: unknown;
  /** The snapshot's token; null when the answer is no snapshot. */
  token: string | null;
  /** The value is a change against the base the call named. */
  change: boolean;
}

export const changeSentence = "The library answer did not fit the library this window holds. Reload your library.";

interface Held {
  records: readonly unknown[];
  calls: number;
}

const isRecordList = (value: unknown): value is unknown[] => Array.isArray(value);

export class SnapshotBases {
  private current = "";
  private readonly held = new Map<string, Held>();

  /** The base the next call names ("" before any snapshot came); hold it until `settle` or `abandon`. */
  take(): string {
    const base = this.current;
    const entry = this.held.get(base);
    if (entry) entry.calls += 1;
    return base;
  }

  /** The answer's value, a change turned into the whole snapshot; remembers a snapshot as the new base. */
  settle(base: string, answer: BasedAnswer): unknown {
    try {
      if (answer.token === null) return answer.value;
      const snapshot = answer.change ? this.rebuilt(base, answer.value) : answer.value;
      const records = (snapshot as { records?: unknown } | null)?.records;
      // A copy of the list: a caller that reorders its own list does not move the places a change names.
      this.held.set(answer.token, { records: isRecordList(records) ? [...records] : [], calls: 0 });
      this.current = answer.token;
      return snapshot;
    } finally {
      this.abandon(base);
    }
  }

  /** Ends a call's hold on its base without an answer (the call failed). */
  abandon(base: string): void {
    const entry = this.held.get(base);
    if (entry && entry.calls > 0) entry.calls -= 1;
    for (const [token, kept] of this.held) if (kept.calls === 0 && token !== this.current) this.held.delete(token);
  }

  private rebuilt(base: string, value: unknown): unknown {
    const held = this.held.get(base);
    const entries = (value as { records?: unknown } | null)?.records;
    if (!held || !isRecordList(entries)) throw changeSentence;
    const records = entries.map((entry) => {
      if (typeof entry !== "number") return entry;
      if (!Number.isInteger(entry) || entry < 0 || entry >= held.records.length) throw changeSentence;
      return held.records[entry];
    });
    (value as { records: unknown[] }).records = records;
    return value;
  }
}
