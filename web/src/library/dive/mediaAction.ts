// A media action of the dive page (adding, linking, removing, retrying): one at a time, never while the app
// is busy, and only once cloud sync has finished, so the write lands on the snapshot sync left behind.
// Whatever happens, busy and the sync reservation are released: a busy flag left set would block
// navigation and silently refuse every close of the window.

import { failureText } from "../../errors";
import type { Snapshot } from "../snapshot";

export const mediaActionTexts = {
  adding: "adding media",
  saving: "saving media changes",
  refreshing: "refreshing media",
  syncStillRunning: "Sync is still running. Please try again when it finishes.",
  diveRemoved: "This dive was removed during sync. Return to the logbook to review your dives.",
} as const;

export const waitingText = (action: string) => `Finishing sync before ${action}… You can cancel or keep browsing.`;

export interface SyncHooks {
  /** Holds the sync controller; returns the release. */
  reserveSync?(): () => void;
  /** Resolves with the latest snapshot once sync has finished. */
  waitForSync?(): Promise<Snapshot>;
}

export interface MediaActionContext extends SyncHooks {
  diveId: string;
  busy: boolean;
  syncing: boolean;
  /** Set while an action of this page runs. */
  gate: { running: boolean };
  /** Marks the app busy for the write itself. */
  onBusy(flag: boolean): void;
  onSaved(snapshot: Snapshot): void;
  /** Shows the waiting text (with its cancel button), or clears it with null. */
  onWaiting(text: string | null): void;
  /** Resolves when the diver cancels the waiting action. */
  cancelled: Promise<void>;
}


/**
 * Runs one action on the latest snapshot. Returns the sentence to show, or null on success, on a cancelled
 * wait (which is dropped without a word) and when the action is ignored because another runs or the app is busy. The action returns the snapshot to adopt, or null when
 * it changed nothing (a cancelled file picker).
 */
export async function runMediaAction(
  context: MediaActionContext, action: string, run: (latest: Snapshot) => Promise<Snapshot | null>, current: Snapshot,
): Promise<string | null> {
  if (context.gate.running || context.busy) return null;
  context.gate.running = true;
  const release = context.reserveSync?.() ?? (() => {});
  let busy = false;
  try {
    let latest = current;
    if (context.waitForSync) {
      if (context.syncing) context.onWaiting(waitingText(action));
      const waited = await Promise.race([context.waitForSync(), context.cancelled.then(() => null)]);
      if (waited === null) return null;
      latest = waited;
    } else if (context.syncing) {
      return mediaActionTexts.syncStillRunning;
    }
    context.onWaiting(null);
    if (!latest.records.some((record) => record.id === context.diveId)) return mediaActionTexts.diveRemoved;
    context.onBusy(true);
    busy = true;
    const next = await run(latest);
    if (next) context.onSaved(next);
    return null;
  } catch (reason) {
    return failureText(reason);
  } finally {
    context.onWaiting(null);
    if (busy) context.onBusy(false);
    release();
    context.gate.running = false;
  }
}
