// The backups screen's commands: export, review, discard, restore, open as a logbook, and the folder of
// recovery copies. Every snapshot a backup brings is checked before the screen sees it, and becomes the
// held library revision, since it replaces the library the page held (or makes another logbook active).

import { fail } from "../../errors";
import { invoke } from "../../invoke";
import { holdRevision } from "../api";
import { type Binding, type LocalLogbook, type Snapshot, validateSnapshot } from "../snapshot";

export const invalidBackupSentence = "This backup contains invalid library data. Nothing has been restored.";

export interface BackupCount {
  label: string;
  count: number;
}

/** A reviewed backup as the screen holds it: the native review without its snapshot, plus that snapshot's identity. */
export interface BackupReview {
  token: string;
  fileName: string;
  createdAt: string;
  bytes: number;
  counts: BackupCount[];
  /** The cloud account the backup is linked to, or null. */
  account: Binding | null;
  /** The live library's revision when the review was made: a restore is refused once the library moved on. */
  currentRevision: number;
  currentDives: number;
  /** The backup's own logbook identity, or null when it has none. */
  logbook: LocalLogbook | null;
}

interface NativeReview extends Omit<BackupReview, "logbook"> {
  validation: unknown;
}

/** Saves the active logbook to a file the diver picks; the path written, or null when cancelled. */
export const exportBackup = (): Promise<string | null> => invoke("export_library_backup");

export const discardBackup = async (): Promise<void> => void (await invoke("discard_backup_preview"));

export const showRecoveryBackups = async (): Promise<void> => void (await invoke("show_recovery_backups"));

/** Opens a backup file for review; null when the diver cancelled the dialog. */
export async function previewBackup(): Promise<BackupReview | null> {
  const answer = (await invoke("preview_library_backup")) as NativeReview | null;
  if (answer === null) return null;
  const { validation, ...review } = answer;
  let backup: Snapshot;
  try {
    backup = validateSnapshot(validation);
  } catch {
    // The staged copy must not outlive a review the screen refuses; whether the discard worked
    // changes nothing for the diver.
    await discardBackup().catch(() => {});
    fail(invalidBackupSentence);
  }
  return { ...review, logbook: backup.logbook ?? null };
}

/** Replaces the selected logbook with the reviewed backup. */
export async function restoreBackup(token: string, revision: number): Promise<{ snapshot: Snapshot; recoveryPath: string }> {
  const answer = (await invoke("restore_library_backup", { token, revision })) as { snapshot?: unknown; recoveryPath?: unknown } | null;
  const snapshot = holdRevision(validateSnapshot(answer?.snapshot));
  return { snapshot, recoveryPath: String(answer!.recoveryPath) };
}

/** Opens the reviewed backup as a logbook of its own and makes it active. */
export async function openBackupAsLogbook(token: string, revision: number): Promise<Snapshot> {
  return holdRevision(validateSnapshot(await invoke("open_backup_logbook", { token, revision })));
}
