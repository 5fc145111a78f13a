// The frame's hook into the logbook sync, for a screen that needs the logbook synced before it goes on (the
// buddy invitation). The sync engine is not built yet: until it is, the hook answers that the sync stopped,
// so such a step says so and sends nothing.

import type { DiveRecord } from "../library/model";
import type { Snapshot } from "../library/snapshot";

export interface LogbookSyncOutcome {
  /** Whether the run stopped before it finished. */
  stopped: boolean;
  /** What the run could not settle: a dive's id, or null for the logbook as a whole. */
  issues: { diveId: string | null }[];
  /** The library as the run left it. */
  snapshot: Snapshot;
}

export interface LogbookSync {
  /** One run of the logbook sync for the active logbook. */
  run(): Promise<LogbookSyncOutcome>;
  /** The fingerprint the account-logbook checkpoints hold for the record as it now is. */
  fingerprint(record: DiveRecord): Promise<string>;
}

/** The hook while no sync engine exists: every run stops at once, leaving the library as it is. */
export function syncNotRunning(snapshot: () => Snapshot): LogbookSync {
  return {
    run: async () => ({ stopped: true, issues: [], snapshot: snapshot() }),
    fingerprint: async () => "",
  };
}
