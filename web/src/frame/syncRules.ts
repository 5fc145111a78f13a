// The frame's rules for cloud sync, as pure functions: when the library syncs at all, which round's library
// may replace the one shown, and the status text the header and the account screen show.

import { syncStatusText, type SyncState } from "../account/sync/statusText";
import type { Snapshot } from "../library/snapshot";
import type { AccountState } from "./navigation";

/**
 * Whether the active library syncs with the cloud: someone is signed in and the library is bound to a site.
 * An account logbook's records go through its own requests, which a site round does not send.
 */
export function syncsWithCloud(snapshot: Snapshot, account: AccountState): boolean {
  return account === "signed-in" && snapshot.sync.binding !== null && snapshot.logbook?.origin !== "account";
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
