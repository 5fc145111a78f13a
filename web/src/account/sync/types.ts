// The shapes the sync engine shares: what one round reports, and what a step of a round is given.

import type { Snapshot } from "../../library/snapshot";

/** A request to the native side's account dispatcher; resolves with its JSON answer or rejects with its failure. */
export type AccountSend = (request: Record<string, unknown>) => Promise<unknown>;

/** What one round did, as counts. */
export interface RoundCounts {
  uploaded: number;
  downloaded: number;
  committed: number;
  merged: number;
}

/** How a round ended: "synced" when it settled everything it found, "stopped" when interrupted. */
export type RoundStatus = "synced" | "failed" | "stopped";

export interface RoundOutcome extends RoundCounts {
  status: RoundStatus;
  /** The sentence of the first failure, for a failed round. */
  message?: string;
  snapshot: Snapshot;
}

/** What each step of a round works on. A step commits what it settles through `commit`, so that the snapshot stays current. */
export interface RoundContext {
  readonly send: AccountSend;
  /** The bound site of an older site logbook; empty in an account logbook, whose steps name the logbook. */
  readonly siteId: string;
  readonly counts: RoundCounts;
  /** The library as the last commit left it. */
  snapshot(): Snapshot;
  adopt(snapshot: Snapshot): void;
  /** Throws the round's stop when an interrupt was asked for; steps call it between requests. */
  checkStop(): void;
  /** Records a failure of one record without ending the step; the round then ends as failed. */
  fail(message: string): void;
  now(): string;
}

/** One part of a round (the dives, later the inventory), run in order on the same context. */
export type RoundStep = (context: RoundContext) => Promise<void>;
