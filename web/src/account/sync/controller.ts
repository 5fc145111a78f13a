// The sync controller: runs one round at a time, schedules the automatic one, and lets the frame hold it
// (dialogs, imports), interrupt it (a logbook switch, a close) and clear items the diver reviewed.

import { accountRequest } from "../accountRequest";
import type { Snapshot } from "../../library/snapshot";
import { runRound } from "./round";
import type { SyncHistoryEntry, SyncState } from "./statusText";
import type { AccountSend, RoundOutcome } from "./types";

export interface SyncControllerOptions {
  enabled: boolean;
  automatic: boolean;
  paused: boolean;
  blocked: boolean;
  /** Shared with the frame, which reads it to tell whether a round is under way. */
  running?: { current: boolean };
  send?: AccountSend;
  /** How long after a change the automatic round starts. */
  delayMs?: number;
  onChange?: (state: ControllerState) => void;
}

export interface SyncReview {
  kind: string;
  id: string;
  message: string;
}

export interface ControllerState extends SyncState {
  reviews: SyncReview[];
}

export interface SyncController {
  /** Runs a round now, or queues one when a round runs or a hold is on; resolves with the outcome of the round it ran. */
  sync(): Promise<RoundOutcome | null>;
  /** Schedules the automatic round, unless held, paused, blocked or not automatic. */
  schedule(): void;
  hold(): () => void;
  interrupt(): Promise<void>;
  reviewResolved(kind: string, id: string, message: string): void;
  setOptions(options: Partial<SyncControllerOptions>): void;
}

const historyLength = 20;

export function createSyncController(
  snapshot: Snapshot | (() => Snapshot),
  adopt: (snapshot: Snapshot) => void,
  initial: SyncControllerOptions,
): { state: () => ControllerState; controller: SyncController } {
  let options = { delayMs: 2000, ...initial };
  const current = typeof snapshot === "function" ? snapshot : () => snapshot;
  let state: ControllerState = { running: false, queued: false, stopped: false, error: null, history: [], reviews: [] };
  let holds = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopAsked = false;
  let round: Promise<RoundOutcome | null> | null = null;

  const change = (next: Partial<ControllerState>) => {
    state = { ...state, ...next };
    if (options.running) options.running.current = state.running;
    options.onChange?.(state);
  };
  const remember = (entry: SyncHistoryEntry) => change({ history: [entry, ...state.history].slice(0, historyLength) });
  const cancelTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  async function runOnce(): Promise<RoundOutcome | null> {
    stopAsked = false;
    change({ running: true, queued: false, stopped: false, error: null });
    let outcome: RoundOutcome;
    try {
      outcome = await runRound(current(), {
        send: options.send ?? accountRequest,
        adopt,
        stopRequested: () => stopAsked,
      });
    } finally {
      change({ running: false });
    }
    const at = new Date().toISOString();
    if (outcome.status === "stopped") change({ stopped: true });
    else if (outcome.status === "failed") change({ error: outcome.message ?? null });
    remember({ at, outcome: outcome.status, ...(outcome.message ? { message: outcome.message } : {}) });
    return outcome;
  }

  const controller: SyncController = {
    sync() {
      if (!options.enabled || options.blocked) return Promise.resolve(null);
      if (round !== null || holds > 0) {
        change({ queued: true });
        return Promise.resolve(null);
      }
      cancelTimer();
      round = runOnce().finally(() => {
        round = null;
        // A change asked for during the round is synced next, unless something holds it.
        if (state.queued && holds === 0 && !state.stopped) controller.schedule();
      });
      return round;
    },
    schedule() {
      cancelTimer();
      if (!options.enabled || !options.automatic || options.paused || options.blocked || holds > 0) return;
      timer = setTimeout(() => {
        timer = null;
        void controller.sync();
      }, options.delayMs);
    },
    hold() {
      holds += 1;
      cancelTimer();
      let released = false;
      return () => {
        if (released) return;
        released = true;
        holds -= 1;
        if (holds === 0 && state.queued) controller.schedule();
      };
    },
    async interrupt() {
      cancelTimer();
      if (round === null) return;
      stopAsked = true;
      await round.catch(() => null);
    },
    reviewResolved(kind, id, message) {
      change({ reviews: state.reviews.filter((item) => item.kind !== kind || item.id !== id) });
      remember({ at: new Date().toISOString(), outcome: "synced", message });
    },
    setOptions(next) {
      options = { ...options, ...next };
      if (options.paused || options.blocked) cancelTimer();
    },
  };
  return { state: () => state, controller };
}
