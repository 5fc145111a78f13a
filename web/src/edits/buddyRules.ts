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

export const statusUnavailable = "Invitation status is unavailable. Your saved buddies are kept.";
export const noProfiles = "No public profiles found.";

export interface InvitationItem {
  id: string;
  state: InvitationState;
  email?: string;
  profile?: { siteId?: string } | null;
}

export interface ProfileResult {
  siteId: string;
  name: string;
  handle?: string;
}

/** The invitation ids whose states the editor asks for. */
export const invitationIds = (buddies: readonly Buddy[]): string[] =>
  [...new Set(buddies.flatMap((buddy) => (buddy.invitationId === undefined ? [] : [buddy.invitationId])))];

/** The `items` of a reply as a list, whatever else it holds. */
export function replyItems<T>(reply: unknown): T[] {
  const items = (reply as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as T[]) : [];
}

/** Each name-only buddy whose invitation was accepted by a profile becomes that profile, keeping its invitation. */
export function withAcceptedProfiles(buddies: readonly Buddy[], items: readonly InvitationItem[]): Buddy[] {
  const accepted = new Map(items.filter((item) => item.state === "accepted" && typeof item.profile?.siteId === "string")
    .map((item) => [item.id, item.profile!.siteId!]));
  return buddies.map((buddy) => {
    const siteId = buddy.kind === "name" && buddy.invitationId !== undefined ? accepted.get(buddy.invitationId) : undefined;
    return siteId === undefined ? buddy : { kind: "profile", name: buddy.name, siteId, invitationId: buddy.invitationId };
  });
}

/** A search is sent for at least 2 characters after trimming. */
export const searchable = (query: string): boolean => query.trim().length >= 2;
