// What the You and Account screens take from the frame.

import type { AccountLogbookEntry } from "../frame/navigation";
import type { Snapshot } from "../library/snapshot";
import type { ControllerState } from "./sync/controller";

export interface AccountAreaProps {
  snapshot: Snapshot;
  busy: boolean;
  syncing: boolean;
  syncStatus: string;
  logbookName: string;
  onBusy(flag: boolean): void;
  onSaved(snapshot: Snapshot): void;
  onBackups(): void;
  onSync(): void;
  onSwitchLogbook(logbook: AccountLogbookEntry, siteId: string | null): void;
  onLogbooksChanged(userId: string, list: AccountLogbookEntry[]): void;
  /** A logbook of this computer became active. */
  onLocalLogbook(snapshot: Snapshot): void;
  /** A logbook was opened elsewhere (from a backup); the frame shows its dive list. */
  onOpenedLogbook(snapshot: Snapshot): void;
  onDirty(flag: boolean): void;
}

export interface AccountProps extends Omit<AccountAreaProps, "onSync"> {
  /** Starts a round; answers the sentence of why none could start, when none could. */
  onSync(): string | null;
  /** The frame's sync controller, as far as the screen shows it; null where there is none. */
  sync: { state: ControllerState } | null;
  onOpenDive(diveId: string): void;
  onOpenSyncItem(kind: string, id: string): void;
}

export { Account } from "./Account";
