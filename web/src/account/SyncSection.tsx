// The account screen's cloud sync: the status the header shows, the sentence of a round that failed, the
// items a round left for the diver to review, and "Sync now", which starts a round at once.

import type { ControllerState } from "./sync/controller";

export interface SyncSectionProps {
  state: ControllerState | null;
  busy: boolean;
  syncing: boolean;
  syncStatus: string;
  onSync(): void;
  onOpenSyncItem(kind: string, id: string): void;
}

export function SyncSection({ state, busy, syncing, syncStatus, onSync, onOpenSyncItem }: SyncSectionProps) {
  const reviews = state?.reviews ?? [];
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
      <button type="button" disabled={busy || syncing} onClick={onSync}>Sync now</button>
    </section>
  );
}
