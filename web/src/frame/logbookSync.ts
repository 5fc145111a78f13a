// The frame's hook into the logbook sync, for a screen that needs the logbook synced before it goes on (the
// buddy invitation). While nobody is signed in, or the library is neither an account logbook nor bound to a
// site, there is nothing to sync with: the hook answers that the sync stopped, so such a step says so and
// sends nothing.

import { cloudFingerprint } from "../account/sync/cloudForm";
import { type Invoke, syncRound } from "../account/sync/roundEntry";
import { failureText } from "../errors";
import type { DiveRecord } from "../library/model";
import type { Snapshot } from "../library/snapshot";

export interface LogbookSyncOutcome {
  /** Whether the run stopped before it finished. */
  stopped: boolean;
  /** What the run could not settle: a dive's id, or null for the logbook as a whole. */
  issues: { diveId: string | null }[];
  /** The library as the run left it. */
  snapshot: Snapshot;
  /** The sentence of the failure that ended the run, when one did. */
  message?: string;
}

export interface LogbookSync {
  /** One run of the logbook sync for the active logbook. */
  run(): Promise<LogbookSyncOutcome>;
  /** The fingerprint the account-logbook checkpoints hold for the record as it now is. */
  fingerprint(record: DiveRecord): Promise<string>;
}

/** The hook with nothing to sync with: every run stops at once, leaving the library as it is. */
export function syncNotRunning(snapshot: () => Snapshot): LogbookSync {
  return {
    run: async () => ({ stopped: true, issues: [], snapshot: snapshot() }),
    fingerprint: async () => "",
  };
}

export interface EngineSyncOptions {
  /** The frame's command bridge. */
  invoke: Invoke;
  /** Loads the library afresh, and makes it the one the frame shows. */
  reload(): Promise<Snapshot>;
  /** The library the frame shows. */
  snapshot(): Snapshot;
}

/**
 * Runs the sync engine's round for the active logbook, then reloads the library: the round commits record
 * by record, so what it left is the library as stored, however far it got. A run asked for while one is
 * going shares that run instead of starting a second round over the same records.
 */
export function engineSync({ invoke, reload, snapshot }: EngineSyncOptions): LogbookSync {
  let running: Promise<LogbookSyncOutcome> | null = null;
  const once = async (): Promise<LogbookSyncOutcome> => {
    let ended: LogbookSyncOutcome;
    try {
      const outcome = await syncRound(invoke);
      ended = outcome.status === "synced"
        ? { stopped: false, issues: [], snapshot: outcome.snapshot }
        : { stopped: true, issues: outcome.status === "failed" ? [{ diveId: null }] : [], snapshot: outcome.snapshot,
          ...(outcome.message === undefined ? {} : { message: outcome.message }) };
    } catch (reason) {
      // The round could not even load the library: it settled nothing, and the frame's library stands.
      return { stopped: true, issues: [{ diveId: null }], snapshot: snapshot(), message: failureText(reason) };
    }
    try {
      return { ...ended, snapshot: await reload() };
    } catch (reason) {
      // The round's own last snapshot is the library as stored; the failed reload only loses the fresh copy.
      return { ...ended, stopped: true, message: ended.message ?? failureText(reason) };
    }
  };
  return {
    run: () => (running ??= once().finally(() => (running = null))),
    fingerprint: async (record) => cloudFingerprint(record),
  };
}

export interface FrameSyncOptions extends EngineSyncOptions {
  /** Whether a user is signed in now. */
  signedIn(): boolean;
}

/**
 * The frame's hook: the engine's round when a user is signed in and the library is an account logbook or is
 * bound to a site, else none.
 */
export function frameLogbookSync(options: FrameSyncOptions): LogbookSync {
  const engine = engineSync(options);
  const idle = syncNotRunning(options.snapshot);
  const syncable = (snapshot: Snapshot) => snapshot.logbook?.origin === "account" || snapshot.sync.binding?.siteId !== undefined;
  const active = () => (options.signedIn() && syncable(options.snapshot()) ? engine : idle);
  return { run: () => active().run(), fingerprint: engine.fingerprint };
}
