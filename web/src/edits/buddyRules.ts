// The rules of the buddy editor: labels, and each change of the list made only when the list still follows
// the rules `save_dive_buddies` applies (the shared case table checks both sides alike).

import { normalizeBuddies } from "../library/model/annotations";
import type { Buddy } from "../library/model/types";
import type { Snapshot } from "../library/snapshot";

export const buddyIntro =
  "Keep a name in your log, choose a Quorvel profile, or invite your buddy by email. Buddies stay private in your logbook.";
export const unboundNote =
  "Connect your account in Cloud sync to find profiles or send invitations. You can still save names offline.";
export const buddiesChanged =
  "These buddies changed during sync. Reopen the buddy editor before saving. Your edits are still shown here.";

export type InvitationState = "pending" | "not_sent" | "expired" | "accepted";

export type BuddyChange = { buddies: Buddy[]; error?: undefined } | { buddies?: undefined; error: string };

export function changeBuddies(next: readonly unknown[]): BuddyChange {
  try {
    return { buddies: normalizeBuddies(next) };
  } catch (error) {
    return { error: (error as Error).message };
  }
}

/** The label in the editor, the first that holds. */
export function buddyLabel(buddy: Buddy, states: ReadonlyMap<string, InvitationState> | null, fetching: boolean): string {
  if (buddy.kind === "profile") return "Linked profile";
  if (buddy.invitationId === undefined) return "Name only";
  if (fetching) return "Checking invitation…";
  switch (states?.get(buddy.invitationId)) {
    case "pending":
      return "Invitation sent";
    case "not_sent":
      return "Invitation not sent";
    case "expired":
      return "Invitation expired";
    case "accepted":
      return "Accepted · profile unavailable";
    default:
      return "Invitation status unavailable";
  }
}

/** A buddy as the dive page shows it. */
export function buddyPill(buddy: Buddy): string {
  if (buddy.kind === "profile") return `${buddy.name} · Linked profile`;
  return buddy.invitationId === undefined ? buddy.name : `${buddy.name} · Invited`;
}

/** The image the form frame keeps: whether the dive is there, and its buddies. */
export function buddiesImage(snapshot: Snapshot, diveId: string): string {
  const record = snapshot.records.find((candidate) => candidate.id === diveId);
  return JSON.stringify(record ? record.annotations?.buddies ?? [] : null);
}

export const isBound = (snapshot: Snapshot): boolean => snapshot.sync.binding != null;
