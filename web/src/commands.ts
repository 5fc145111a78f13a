// The 51 named commands the native side answers: their names and argument keys.
// The only place that spells a command name; a record or result typed `unknown` here is narrowed by the feature that owns it.

import type { InventoryPreview } from "./library/importCommit";
import type { Snapshot } from "./library/snapshot";

/** A command failure: one sentence for every command but the two account commands. */
export type CommandFailure = string | AccountFailure;

/** How `account_request` and `desktop_oauth` reject. */
export interface AccountFailure {
  message: string;
  status: number | null;
  details: unknown;
}


export interface Commands {
  // Library, records and import
  load_library: { args: Record<string, never>; result: Snapshot };
  preview_import_inventory: { args: { revision: number; inventory: unknown }; result: InventoryPreview };
  commit_import: {
    args: {
      revision: number;
      records: unknown[];
      inventory?: unknown;
      skipChanges?: unknown;
      computerToken?: string;
      computerReviewToken?: string;
    };
    result: Snapshot;
  };
  save_trip: { args: { revision: number; trip: unknown }; result: Snapshot };
  save_trip_draft: { args: { revision: number; tripId: string; source: unknown }; result: Snapshot };
  save_gear: { args: { revision: number; item: unknown }; result: Snapshot };
  delete_gear: { args: { revision: number; id: string }; result: Snapshot };
  save_gear_usage: { args: { revision: number; diveId: string; gearIds: string[] }; result: Snapshot };
  add_gear_service: { args: { revision: number; service: unknown }; result: Snapshot };
  save_critter: { args: { revision: number; critter: unknown; sighting?: unknown }; result: Snapshot };
  save_sighting: { args: { revision: number; sighting: unknown }; result: Snapshot };

  // Logbooks and backups
  local_logbooks: { args: { request: unknown }; result: unknown };
  export_library_backup: { args: Record<string, never>; result: string | null };
  preview_library_backup: { args: Record<string, never>; result: unknown };
  discard_backup_preview: { args: Record<string, never>; result: null };
  restore_library_backup: { args: { token: string; revision: number }; result: unknown };
  show_recovery_backups: { args: Record<string, never>; result: null };
  open_backup_logbook: { args: { token: string; revision: number }; result: Snapshot };

  // Dive computers
  computer_models: { args: Record<string, never>; result: unknown[] };
  scan_computers: { args: { includeExperimental?: boolean }; result: unknown[] };
  download_computer: { args: { id: string; mode: string; operation: string }; result: unknown };
  test_computer_download: { args: { id: string; writeMode: unknown }; result: unknown };
  set_computer_clock: { args: { id: string }; result: unknown };
  read_computer_clock: { args: { id: string }; result: unknown };
  cancel_computer_download: { args: Record<string, never>; result: null };
  load_computer_review: { args: { token: string }; result: unknown };
  pending_computer_review: { args: Record<string, never>; result: unknown };
  discard_computer_review: { args: { token: string }; result: null };

  // Dive edits and log media
  batch_edit_dives: { args: { revision: number; diveIds: string[]; edit: unknown }; result: Snapshot };
  save_dive_tags: { args: { revision: number; diveId: string; tags: string[] }; result: Snapshot };
  save_dive_buddies: { args: { revision: number; diveId: string; buddies: unknown[] }; result: Snapshot };
  load_log_media: { args: { revision: number; diveId: string }; result: unknown[] };
  read_log_media: { args: { revision: number; id: string }; result: unknown };
  change_log_media: { args: { revision: number; id: string; remove: boolean; seconds?: number }; result: Snapshot };
  cache_log_media_preview: {
    args: { revision: number; id: string; thumbnail: string; capturedAt?: string | null };
    result: Snapshot;
  };
  pick_log_media: { args: { revision: number; diveId: string }; result: Snapshot | null };
  preview_log_media: { args: { revision: number; id: string }; result: unknown };
  read_log_media_range: { args: { revision: number; id: string; offset: number; length: number }; result: string };
  load_story_photo: { args: { siteId: string; hash: string }; result: string | null };
  save_story_photo: { args: { siteId: string; dataUrl: string }; result: string };
  export_social_photos: { args: { photos: string[]; caption: string }; result: string | null };

  // Cloud account
  account_request: { args: { request: unknown; libraryScope?: number }; result: unknown };
  desktop_oauth: { args: { request: unknown; libraryScope: number }; result: unknown };
  open_cloud_url: { args: { url: string }; result: null };

  // Publishing drafts and deletion reviews
  save_draft: { args: { revision: number; diveId: string; source: unknown }; result: Snapshot };
  save_working_copy: { args: { copy: unknown }; result: unknown };
  load_working_copies: { args: Record<string, never>; result: unknown[] };
  delete_local_story: { args: { id: string; revision: number }; result: null };
  review_local_log_deletion: { args: { revision: number; id: string }; result: unknown };
  delete_local_log: {
    args: { revision: number; id: string; token: string; deleteStory: boolean; preservedStoryId: string };
    result: Snapshot;
  };
  delete_local_trip: { args: { id: string; revision: number; libraryRevision: number }; result: Snapshot };
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]["args"];
export type CommandResult<K extends CommandName> = Commands[K]["result"];

/** The events the native side sends, with their payloads. */
export interface NativeEvents {
  "computer-progress": { completed: number; operation: string; total: number };
}
export type NativeEventName = keyof NativeEvents;
