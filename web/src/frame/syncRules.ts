// The frame's rules for cloud sync, as pure functions: when the library syncs at all, which round's library
// may replace the one shown, and the status text the header and the account screen show.

import { syncStatusText, type SyncState } from "../account/sync/statusText";
import type { Snapshot } from "../library/snapshot";
import type { AccountState } from "./navigation";

/**
 * Whether the active library syncs with the cloud: someone is signed in and the library is an account logbook
 * (its round goes through the account's requests) or bound to a site. A library of this computer alone has
 * nothing to sync with.
 */
export function syncsWithCloud(snapshot: Snapshot, account: AccountState): boolean {
  return account === "signed-in" && (snapshot.logbook?.origin === "account" || snapshot.sync.binding !== null);
}

const epochOf = (revision: number): number => Math.floor(revision / 2 ** 32);

/**
 * Whether the library a round ended with replaces the one shown: it must be of the same activation (a logbook
 * switched meanwhile is not to be overwritten by the old one) and newer than what is shown.
 */
export function takesRoundLibrary(shown: Snapshot, round: Snapshot): boolean {
  return epochOf(shown.revision) === epochOf(round.revision) && round.revision > shown.revision;
}

/** The sync status shown: none while the library does not sync, else the controller's text. */
export function frameSyncStatus(state: SyncState, online: boolean, syncs: boolean): string {
  return syncs ? syncStatusText(state, online) : "";
}
