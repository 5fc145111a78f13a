// The library's screens that the frame hosts (dive list, statistics, dive page, backups), with the props
// they take. The dive page is built in dive/; the others are not built yet.

import type { ReactNode } from "react";
import type { DiveListSettings } from "../frame/frameState";
import type { BackView } from "../frame/views";
import { DivePage as DiveContent } from "./dive/DivePage";
import type { SyncHooks } from "./dive/mediaAction";
import type { DiveRecord } from "./model";
import type { LocalLogbook, Snapshot } from "./snapshot";
import { SoundRecord } from "./SoundRecord";

export { Statistics, type StatisticsProps } from "./statistics/Statistics";

export interface LogbookProps {
  snapshot: Snapshot;
  settings: DiveListSettings;
  onSettings(settings: DiveListSettings): void;
  selectedId: string | null;
  onSelect(diveId: string | null): void;
  busy: boolean;
  /** Opens a dive, stepping through the listed dives in their order. */
  onOpenDive(diveId: string, listedIds: string[]): void;
  onAddDive(): void;
  onImport(): void;
  onBatchEdit(diveIds: string[]): void;
  onBatchDelete(diveIds: string[]): void;
  onGearUsage(diveId: string): void;
  onOpenCritter(critterId: string): void;
  onOpenTrip(tripId: string): void;
  /** The deletion control of one dive, shown in the quick view. */
  deletionControl(diveId: string): ReactNode;
}

/** The sections other subsystems build for a dive page; a missing buddies section shows the read-only list. */
export interface DivePageSections {
  deletion?: ReactNode;
  tags?: ReactNode;
  buddies?: ReactNode;
  sightings?: ReactNode;
  gearUse?: ReactNode;
}

export interface DivePageProps extends SyncHooks {
  record: DiveRecord;
  snapshot: Snapshot;
  busy: boolean;
  syncing: boolean;
  previous: string | null;
  next: string | null;
  /** Also the back button's text. */
  backView: BackView;
  onBack(): void;
  /** Opens the dive form, at the field named when one is. */
  onEdit(field?: "notes" | "location"): void;
  onStory(): void;
  onTrip(tripId: string): void;
  onDive(diveId: string): void;
  onSaved(snapshot: Snapshot): void;
  /** The snapshot after the deletion control removed this dive. */
  onDeleted(snapshot: Snapshot): void;
  onRefresh(): Promise<void>;
  onBusy(flag: boolean): void;
  sections?: DivePageSections;
}

export interface BackupsProps {
  logbook: LocalLogbook | null;
  busy: boolean;
  syncing: boolean;
  onBusy(flag: boolean): void;
  /** The snapshot after a restore, or after opening a backup as a logbook. */
  onRestored(snapshot: Snapshot): void;
}

export { Logbook } from "./logbook/Logbook";
export { Backups } from "./backups/Backups";
/** The dive page, or the refusal of the dive's stored samples when they fail their check on first read. */
export function DivePage(props: DivePageProps) {
  return <SoundRecord record={props.record}>{() => <DiveContent {...props} />}</SoundRecord>;
}
