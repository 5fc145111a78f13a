// Inviting a name-only buddy by e-mail: the checks made before anything is written, then the save of the
// buddies, a run of the logbook sync, the checks of the synced dive and the `inviteBuddy` request. Each step
// names itself through `progress`; a refusal is thrown as its sentence, and after the save the buddies stay
// saved whatever follows.

import { accountRequest } from "../account/accountRequest";
import { failureText } from "../errors";
import type { LogbookSync } from "../frame/logbookSync";
import type { Buddy } from "../library/model/types";
import type { Snapshot } from "../library/snapshot";
import { changeBuddies, type InvitationItem, type InvitationState, isBound } from "./buddyRules";

export const invitationNote =
  "This saves your buddies and syncs your logbook, then sends an email with your profile name and this dive’s title and date. It does not share your private log or give access to stories.";

export const invitationSentences = {
  email: "Enter a valid email address.",
  unbound: "Sign in and connect your logbook before inviting a buddy.",
  notNameOnly: "Choose a name-only buddy to invite.",
  saved: "Buddies saved. Syncing your logbook before sending the invitation…",
  checking: "Checking the saved buddy…",
  unresolved: "The buddies are saved locally. Resolve this dive in Cloud sync before sending the invitation.",
  accountUnsynced: "This dive still has unsynced changes. Sync it before inviting a buddy.",
  siteUnsynced: "Sync this dive before inviting a buddy.",
  sending: "Sending invitation…",
  notSent: "The invitation could not be sent. Your buddies are saved; try again.",
  sent: "Invitation sent.",
} as const;

/** Any common address: something, an "@", a domain with a dot, no spaces; at most 320 characters. */
export const validEmail = (email: string): boolean => email.length <= 320 && /^[^\s@]+@[^\s@.]+(\.[^\s@.]+)+$/.test(email);

const holdsInvitee = (buddies: readonly Buddy[] | undefined, id: string): boolean =>
  (buddies ?? []).some((buddy) => buddy.kind === "name" && buddy.invitationId === id);

export interface InvitationRequest {
  snapshot: Snapshot;
  diveId: string;
  buddies: readonly Buddy[];
  /** The buddy to invite, by its place in `buddies`. */
  index: number;
  email: string;
  /** The invitation's known state, when it has one. */
  state: InvitationState | undefined;
  sync: LogbookSync;
  /** Saves the buddies and adopts the library the save returned. */
  save(snapshot: Snapshot, buddies: Buddy[]): Promise<Snapshot>;
  progress(text: string): void;
}

export interface InvitationAnswer {
  /** The invitation as the account now knows it, when the answer carried one. */
  invitation: InvitationItem | null;
  sent: boolean;
  message: string;
}

/** The list to save with the buddy given an invitation id (a new one when it had none), or the first refusal. */
export function invitationList(snapshot: Snapshot, buddies: readonly Buddy[], index: number, email: string): { buddies: Buddy[]; id: string } {
  const buddy = buddies[index];
  const id = buddy?.invitationId ?? crypto.randomUUID();
  if (!validEmail(email.trim())) throw new Error(invitationSentences.email);
  if (!isBound(snapshot)) throw new Error(invitationSentences.unbound);
  const change = changeBuddies(buddies.map((entry, at) => (at === index ? { ...entry, invitationId: id } : entry)));
  if (change.error !== undefined) throw new Error(change.error);
  if (!holdsInvitee(change.buddies, id)) throw new Error(invitationSentences.notNameOnly);
  return { buddies: change.buddies, id };
}

export async function inviteBuddy(request: InvitationRequest): Promise<InvitationAnswer> {
  const { diveId, sync, progress } = request;
  const email = request.email.trim();
  const { buddies, id } = invitationList(request.snapshot, request.buddies, request.index, email);
  await request.save(request.snapshot, buddies);
  progress(invitationSentences.saved);

  const outcome = await sync.run();
  progress(invitationSentences.checking);
  const synced = outcome.snapshot.records.find((record) => record.id === diveId);
  const unsettled = outcome.issues.some((issue) => issue.diveId === null || issue.diveId === diveId);
  if (outcome.stopped || unsettled || !synced || !holdsInvitee(synced.annotations?.buddies, id)) {
    throw new Error(invitationSentences.unresolved);
  }
  if (outcome.snapshot.logbook?.origin === "account") {
    const checkpoint = outcome.snapshot.accountCheckpoints?.find((entry) => entry.recordId === diveId);
    if (!checkpoint || checkpoint.fingerprint !== (await sync.fingerprint(synced))) throw new Error(invitationSentences.accountUnsynced);
  } else if (typeof synced.sync !== "object" || synced.sync === null || synced.sync.dirty === true) {
    throw new Error(invitationSentences.siteUnsynced);
  }

  progress(invitationSentences.sending);
  let reply: unknown;
  try {
    const resend = request.state === "pending" || request.state === "expired";
    reply = await accountRequest({ kind: "inviteBuddy", revision: outcome.snapshot.revision, localId: diveId, id, email, resend });
  } catch (reason) {
    throw new Error(failureText(reason)); // an account failure carries its sentence as its message
  }
  const answer = (typeof reply === "object" && reply !== null ? reply : {}) as { invitation?: unknown; delivery?: unknown; delivery_error?: unknown };
  const invitation = isInvitation(answer.invitation) ? answer.invitation : null;
  if (answer.delivery === "not_sent") {
    const error = typeof answer.delivery_error === "string" && answer.delivery_error.trim() !== "" ? answer.delivery_error : invitationSentences.notSent;
    return { invitation, sent: false, message: error };
  }
  return { invitation, sent: true, message: invitationSentences.sent };
}

function isInvitation(value: unknown): value is InvitationItem {
  const item = value as Partial<InvitationItem> | null;
  return typeof item === "object" && item !== null && typeof item.id === "string" &&
    ["pending", "not_sent", "expired", "accepted"].includes(item.state as string);
}
