// One sync round of the active logbook: its steps in order on one context. The dives come first, then (in a
// site logbook) the dives deleted on other computers; other parts of the library (the inventory) follow.

import { failureText } from "../../errors";
import type { Snapshot } from "../../library/snapshot";
import { syncAccountDives } from "./accountDiveStep";
import { syncDeletions } from "./deletionStep";
import { syncDives } from "./diveStep";
import { syncInventory } from "./inventoryStep";
import type { AccountSend, RoundContext, RoundCounts, RoundOutcome, RoundStep } from "./types";

export const roundSteps: RoundStep[] = [syncDives, syncDeletions, syncInventory];
/** An account logbook's round: its own records, then its inventory through the account's requests. */
export const accountRoundSteps: RoundStep[] = [syncAccountDives, syncInventory];

export const notBoundSentence = "Choose a publishing site first.";

/** Thrown by `checkStop` once an interrupt was asked for. */
export class RoundStopped {
  readonly stopped = true;
}

export interface RoundOptions {
  send: AccountSend;
  /** The library changed by a commit; the caller shows it. */
  adopt?: (snapshot: Snapshot) => void;
  /** Asked before each request: true stops the round there. */
  stopRequested?: () => boolean;
  steps?: readonly RoundStep[];
  now?: () => string;
}

export async function runRound(start: Snapshot, options: RoundOptions): Promise<RoundOutcome> {
  const counts: RoundCounts = { uploaded: 0, downloaded: 0, committed: 0, merged: 0 };
  let snapshot = start;
  const account = start.logbook?.origin === "account";
  // An account logbook's steps name its logbook, never a site.
  const siteId = account ? "" : start.sync.binding?.siteId;
  if (siteId === undefined) return { ...counts, status: "failed", message: notBoundSentence, snapshot };
  let firstFailure: string | null = null;
  const context: RoundContext = {
    send: options.send,
    siteId,
    counts,
    snapshot: () => snapshot,
    adopt: (next) => {
      snapshot = next;
      options.adopt?.(next);
    },
    checkStop: () => {
      if (options.stopRequested?.()) throw new RoundStopped();
    },
    fail: (message) => {
      firstFailure ??= message;
    },
    now: options.now ?? (() => new Date().toISOString()),
  };
  try {
    // A stop asked while one step's last request was under way holds before the next step sends anything.
    for (const step of options.steps ?? (account ? accountRoundSteps : roundSteps)) {
      context.checkStop();
      await step(context);
    }
  } catch (reason) {
    if (reason instanceof RoundStopped) return { ...counts, status: "stopped", snapshot };
    return { ...counts, status: "failed", message: firstFailure ?? failureText(reason), snapshot };
  }
  if (firstFailure !== null) return { ...counts, status: "failed", message: firstFailure, snapshot };
  return { ...counts, status: "synced", snapshot };
}
