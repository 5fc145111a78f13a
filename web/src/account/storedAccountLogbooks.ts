// The account's logbooks as last read, kept per user in the web view's local storage so the header and the
// account screen can name them before the cloud answers again; and the reading of the cloud's list.

import type { AccountLogbookEntry } from "../frame/navigation";

const keyPrefix = "Quorvel.desktop.accountLogbooks.v1.";

type StorageSource = () => Storage;
const localStorageOf: StorageSource = () => window.localStorage;

function isEntry(value: unknown): value is AccountLogbookEntry {
  if (typeof value !== "object" || value === null) return false;
  const entry = value as Record<string, unknown>;
  return typeof entry.id === "string" && typeof entry.name === "string" &&
    (entry.legacySiteId === null || typeof entry.legacySiteId === "string");
}

/** The list stored for this user; an empty list when there is none, or when any of it cannot be read. */
export function storedAccountLogbooks(userId: string, storage: StorageSource = localStorageOf): AccountLogbookEntry[] {
  try {
    const text = storage().getItem(keyPrefix + userId);
    if (text === null) return [];
    const list: unknown = JSON.parse(text);
    if (!Array.isArray(list) || !list.every(isEntry)) return [];
    return list.map(({ id, name, legacySiteId }) => ({ id, name, legacySiteId }));
  } catch {
    return [];
  }
}

/** Keeps the list for this user; a storage failure is ignored, since the list is read again from the cloud. */
export function storeAccountLogbooks(userId: string, list: readonly AccountLogbookEntry[],
  storage: StorageSource = localStorageOf): void {
  try {
    storage().setItem(keyPrefix + userId, JSON.stringify(list.map(({ id, name, legacySiteId }) => ({ id, name, legacySiteId }))));
  } catch {
    // nothing to do: the list also lives in the frame for this run
  }
}

/** One logbook of the cloud's list, with the revision a rename must name. */
export interface ListedLogbook extends AccountLogbookEntry {
  origin: string;
  revision: string | null;
}

/**
 * The logbooks of the `logbooks` answer, in its order. An entry without a text id or name is left out (it
 * cannot be opened or shown); a legacy site id or a revision that is not text counts as none.
 */
export function listedLogbooks(answer: unknown): ListedLogbook[] {
  const list = typeof answer === "object" && answer !== null ? (answer as { logbooks?: unknown }).logbooks : null;
  if (!Array.isArray(list)) return [];
  return list.flatMap((item: unknown) => {
    if (typeof item !== "object" || item === null) return [];
    const entry = item as Record<string, unknown>;
    if (typeof entry.id !== "string" || typeof entry.name !== "string") return [];
    const text = (value: unknown) => (typeof value === "string" ? value : null);
    return [{ id: entry.id, name: entry.name, legacySiteId: text(entry.legacySiteId), origin: text(entry.origin) ?? "",
      revision: text(entry.revision) }];
  });
}
