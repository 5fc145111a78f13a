// The one line the frame shows for cloud sync, from the sync state and whether the computer is online.

export type HistoryOutcome = "synced" | "attention" | "failed" | "stopped" | "skipped";

export interface SyncHistoryEntry {
  at: string;
  outcome: HistoryOutcome;
  message?: string;
}

export interface SyncState {
  running: boolean;
  /** A sync was asked for while another ran or while held; it runs next. */
  queued: boolean;
  /** The last run was interrupted or skipped and is to resume. */
  stopped: boolean;
  error: string | null;
  history: SyncHistoryEntry[];
}

export function syncStatusText(state: SyncState, online: boolean): string {
  if (state.running) return "Syncing…";
  if (!online) return "Offline · changes saved on this computer";
  // The newest entry first: an older failure that a later round settled needs nothing more.
  const last = state.history[0];
  if (state.error !== null || last?.outcome === "attention" || last?.outcome === "failed") return "Sync needs attention";
  if (state.queued) return "Changes waiting to sync";
  if (state.stopped || last?.outcome === "stopped" || last?.outcome === "skipped") return "Sync paused";
  if (state.history.length > 0) return "Synced";
  return "Cloud sync";
}
