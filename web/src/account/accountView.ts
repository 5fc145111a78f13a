// The account as the account screen shows it, read from the status answer (and from the answers of the
// sign-in and sign-out requests, which have its shape), and the page event that tells the rest of the
// app when the signed-in user changes.

import { accountEvent } from "../frame/welcome/useWelcome";

export const notConfiguredSentence = "Account sync is not configured in this build.";

export interface AccountUser {
  id: string;
  email: string | null;
}

export interface AccountView {
  configured: boolean;
  user: AccountUser | null;
  /** The restore's failure, shown as an error line; an answer without one has none. */
  notice: string | null;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

/** Reads an answer of the status shape; anything else is not an account answer. */
export function accountViewOf(answer: unknown): AccountView {
  if (!isObject(answer) || typeof answer.configured !== "boolean") throw new Error("The account answer could not be read.");
  const user = answer.user;
  let read: AccountUser | null = null;
  if (isObject(user) && typeof user.id === "string" && user.id !== "")
    read = { id: user.id, email: typeof user.email === "string" ? user.email : null };
  return { configured: answer.configured, user: read, notice: typeof answer.notice === "string" ? answer.notice : null };
}

/** Tells the page the signed-in user changed: the user's id, or null once signed out. */
export function announceUser(userId: string | null): void {
  window.dispatchEvent(new CustomEvent(accountEvent, { detail: userId }));
}

/** The names of the user's sites in the answer of `sites`, in its order. */
export function siteNames(answer: unknown): string[] {
  const items = isObject(answer) && Array.isArray(answer.items) ? answer.items : [];
  return items.flatMap((item) => (isObject(item) && typeof item.name === "string" ? [item.name] : []));
}
