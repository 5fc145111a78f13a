// The journal home, the start screen, with the callbacks the frame gives it. Not built yet.

import type { Snapshot } from "../library/snapshot";
import { placeholder } from "./NotBuilt";

export interface JournalHomeProps {
  snapshot: Snapshot;
  busy: boolean;
  onOpenDive(diveId: string): void;
  onWriteStory(diveId: string): void;
  onImport(): void;
  onAddDive(): void;
  onLogbook(): void;
  onTrips(): void;
}

export const JournalHome = placeholder<JournalHomeProps>("Journal");
