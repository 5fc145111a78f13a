// The account screen's cloud sync: the status the header shows, the sentence of a round that failed, the
// items a round left for the diver to review, and "Sync now", which starts a round at once.

import { useEffect, useState } from "react";
import type { ControllerState } from "./sync/controller";

export interface SyncSectionProps {
  state: ControllerState | null;
  busy: boolean;
  syncing: boolean;
  syncStatus: string;
  /** Starts a round; answers the sentence of why none could start, when none could. */
  onSync(): string | null;
  onOpenSyncItem(kind: string, id: string): void;
}

export function SyncSection({ state, busy, syncing, syncStatus, onSync, onOpenSyncItem }: SyncSectionProps) {
  const reviews = state?.reviews ?? [];
  const [heldBack, setHeldBack] = useState<string | null>(null);
  // The sentence of a press that started nothing stands until a round runs.
  useEffect(() => {
    if (syncing) setHeldBack(null);
  }, [syncing]);
  return (
    <section className="you-resource account-sync">
      <h2>Cloud sync</h2>
      <p className="account-sync-status" role="status">{syncStatus}</p>
      {state?.error && !syncing && <p className="error" role="alert">{state.error}</p>}
      {reviews.length > 0 && (
        <ul aria-label="Sync items to review">
          {reviews.map((item) => (
            <li key={`${item.kind}:${item.id}`}>
              {item.message}{" "}
              <button type="button" className="text-button" onClick={() => onOpenSyncItem(item.kind, item.id)}>Review →</button>
            </li>
          ))}
        </ul>
      )}
      {heldBack && <p className="notice" role="status">{heldBack}</p>}
      <button type="button" disabled={busy || syncing} onClick={() => setHeldBack(onSync())}>Sync now</button>
    </section>
  );
}
