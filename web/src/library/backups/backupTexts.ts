// What the backups screen says: the texts that depend on the logbook, the review and the chosen
// destination, and the numbers in the diver's locale. Kept apart from the screen so each rule reads alone.

import { formatDateTime } from "../../preferences/dates";
import type { LocalLogbook, Snapshot } from "../snapshot";
import type { BackupReview } from "./backupCommands";

export const syncingText = "Finishing sync before exporting or restoring. You can review a backup now.";
export const workingLabel = "Working…";

const localeNumber = (value: number, locale?: string) => value.toLocaleString(locale);

/** What an export holds, which for an account logbook is only that logbook. */
export function exportDescription(logbook: LocalLogbook | null): string {
  const holds = logbook?.origin === "account"
    ? `One file with the dives, recordings, trips, gear and critters in ${logbook.name}. Publishing drafts and photos stored in another logbook need that logbook’s backup too.`
    : "One file with your dive logs and recordings, trips, gear, critters, drafts, and locally stored photos.";
  return `${holds} Cloud links are kept; passwords and sign-in sessions are excluded.`;
}

/** The size in mebibytes with at most one decimal; the label says "MB". */
export function sizeText(bytes: number, locale?: string): string {
  return `${(bytes / 1024 / 1024).toLocaleString(locale, { maximumFractionDigits: 1 })} MB`;
}

export function createdLine(review: BackupReview, locale?: string): string {
  return `Created ${formatDateTime(review.createdAt)} · ${sizeText(review.bytes, locale)}`;
}

export const countText = localeNumber;

export function accountLine(review: BackupReview): string {
  if (review.account) return `Linked account: ${review.account.email} · ${review.account.siteName}`;
  if (review.logbook?.origin === "account") return `Account logbook: ${review.logbook.name}. No publishing site is connected.`;
  return "This backup is not linked to a cloud account.";
}

export const separateOption = "Open as a separate logbook";

export function replaceOption(logbook: LocalLogbook | null): string {
  return `Replace selected logbook: ${logbook?.name ?? "Current logbook"}`;
}

/** What the chosen destination does to the library shown now. */
export function consequenceText(separate: boolean, currentDives: number, locale?: string): string {
  const dives = localeNumber(currentDives, locale);
  return separate
    ? `Your current logbook (${dives} dives) stays unchanged. You’ll be signed out before opening the restored logbook.`
    : `This replaces your current library (${dives} dive logs). You’ll be signed out; sign in with the restored library’s account when you want to sync. Saved computer downloads awaiting review will be cleared.`;
}

export function confirmationText(separate: boolean, logbook: LocalLogbook | null): string {
  return separate
    ? "Open this backup as a separate logbook, keeping my current dives."
    : `Replace ${logbook?.name ?? "the selected logbook"} with this backup.`;
}

export const primaryLabel = (separate: boolean) => (separate ? "Open separate logbook" : "Replace selected logbook");

export const openedNotice = (snapshot: Snapshot) =>
  `Opened ${snapshot.logbook?.name ?? "the backup"} as a separate logbook. Your other logbooks are unchanged.`;

export const restoredNotice = (recoveryPath: string) => `Library restored. Your previous library is saved at: ${recoveryPath}`;

export const savedNotice = (path: string) => `Backup saved: ${path}`;
