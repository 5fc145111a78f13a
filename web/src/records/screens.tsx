// The gear, critter and trip screens that the frame hosts, with the props they take.

import type { CancelProps, CommonScreenProps } from "../frame/screenProps";
import type { Critter, GearItem, Sighting } from "../library/inventory";
import type { DiveRecord } from "../library/model";
import type { Snapshot } from "../library/snapshot";
import type { EditorSeed } from "../publishing/editorSeeds";
import { TripEdit } from "./TripEdit";
import type { Trip } from "./trips";

export interface CrittersProps {
  snapshot: Snapshot;
  onOpen(critterId: string): void;
  onCreate(): void;
  onSighting(): void;
}

export interface CritterDetailProps {
  critter: Critter;
  snapshot: Snapshot;
  onBack(): void;
  onEdit(): void;
  onSighting(): void;
  onEditSighting(sightingId: string): void;
  onDive(diveId: string): void;
  onStory(diveId: string): void;
}

/** After saving, the frame returns to the dive the form was opened from, else to the critter. */
export interface CritterEditProps extends CommonScreenProps, CancelProps {
  critter: Critter | null;
  diveId: string | null;
}

export interface SightingEditProps extends CommonScreenProps, CancelProps {
  sighting: Sighting | null;
  critterId: string | null;
  diveId: string | null;
  onExisting(sightingId: string): void;
}

export interface GearProps {
  snapshot: Snapshot;
  onOpen(gearId: string): void;
  onCreate(): void;
}

export interface GearDetailProps {
  item: GearItem;
  snapshot: Snapshot;
  busy: boolean;
  syncing: boolean;
  onBusy(flag: boolean): void;
  onSaved(snapshot: Snapshot): void;
  onRefresh(): Promise<void>;
  onDeleted(snapshot: Snapshot): void;
  onBack(): void;
  onEdit(): void;
  onService(): void;
  onDive(diveId: string): void;
}

export interface GearEditProps extends CommonScreenProps, CancelProps {
  item: GearItem | null;
  /** Pre-filled values of a new item. */
  seed: Partial<GearItem> | null;
}

export interface GearServiceProps extends CommonScreenProps, CancelProps {
  item: GearItem;
}

/** Returns to its dive after saving or cancelling. */
export interface GearUsageProps extends CommonScreenProps, CancelProps {
  dive: DiveRecord;
}

export interface TripsProps {
  snapshot: Snapshot;
  onOpen(trip: Trip): void;
  onCreate(): void;
  onAccount(): void;
  onDive(diveId: string): void;
  onEditContent(seed: EditorSeed): void;
  compact?: boolean;
}

export interface TripSeed {
  id: string;
  name: string;
  location: string;
  startsOn: string;
  endsOn: string;
  description: string;
  diveIds: string[];
  coverDataUrl: string | null;
}

/** After saving, the frame returns to the content editor. */
export interface TripLogbookProps extends CommonScreenProps, CancelProps {
  assignmentsOnly: true;
  trip: TripSeed;
}

export { CritterDetail } from "./CritterDetail";
export { CritterEdit } from "./CritterEdit";
export { Critters } from "./Critters";
export { Gear } from "./Gear";
export { GearDetail } from "./GearDetail";
export { GearEdit } from "./GearEdit";
export { GearSection, type GearSectionProps } from "./GearSection";
export { GearService } from "./GearService";
export { GearUsage } from "./GearUsage";
export { SightingEdit } from "./SightingEdit";
export { SightingsSection, type SightingsSectionProps } from "./SightingsSection";
export { TripEdit, type TripEditProps } from "./TripEdit";
export { Trips } from "./Trips";

/** The trip form for a trip being edited in the content editor: its notes and dives only. */
export function TripLogbook(props: TripLogbookProps) {
  return <TripEdit {...props} trip={props.trip} assignmentsOnly />;
}
