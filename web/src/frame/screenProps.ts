// What the frame hands every screen, as far as it needs it. Screens never navigate by themselves:
// they call these back, and the frame decides.

import type { Snapshot } from "../library/snapshot";

export interface CommonScreenProps {
  snapshot: Snapshot;
  busy: boolean;
  /** Whether the cloud sync controller is running. */
  syncing: boolean;
  onBusy(flag: boolean): void;
  onDirty(flag: boolean): void;
  /** Loads the library again and adopts it. */
  onRefresh(): Promise<void>;
  /** Adopts the snapshot a write returned. */
  onSaved(snapshot: Snapshot): void;
}

/** A form's way out without saving. */
export interface CancelProps {
  onCancel(): void;
}
