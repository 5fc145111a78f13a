// The publishing screens that the frame hosts, with the props they take.

import type { Snapshot } from "../library/snapshot";
import type { Trip } from "../records/trips";
import type { EditorSeed } from "./editorSeeds";

export interface ContentEditorProps {
  siteId: string;
  seed: EditorSeed;
  onDirty(flag: boolean): void;
  onBusy(flag: boolean): void;
  onBack(): void;
  onTripDeleted?(snapshot: Snapshot, trip: Trip): void;
  tripContext?: unknown;
}

export interface DraftContext {
  title: string;
  label: string;
  details: string;
}

export interface DraftEditorProps {
  context: DraftContext;
  draft: unknown;
  onSave(draft: unknown): Promise<Snapshot>;
  onSaved(snapshot: Snapshot): void;
  onRefresh(): Promise<void>;
  busy: boolean;
  onDirty(flag: boolean): void;
  onBusy(flag: boolean): void;
  onCloud(data: unknown): void;
}

export interface StoriesProps {
  snapshot: Snapshot;
  onAccount(): void;
  onDive(diveId: string): void;
  onEditContent(seed: EditorSeed): void;
  onOpenDraft(view: "Editor" | "TripEditor", id: string): void;
}

/** The review-then-delete control of one dive, hosted by the logbook's quick view. */
export interface LogDeletionProps {
  snapshot: Snapshot;
  diveId: string;
  busy: boolean;
  /** The snapshot after the dive was deleted. */
  onDeleted(snapshot: Snapshot): void;
}

export { ContentEditor } from "./ContentEditor";
export { Editor, TripEditor } from "./DraftEditor";
export { Stories } from "./Stories";
export { TripContent } from "./TripContent";
export { LogDeletion } from "./LogDeletion";
