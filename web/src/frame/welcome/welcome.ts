// The welcome's rules: the flag that remembers the choice, what counts as content, the account state from
// the status answer, and when the welcome shows.

import type { Snapshot } from "../../library/snapshot";
import type { AccountState } from "../navigation";

export const welcomeKey = "Quorvel.desktop.welcome.v1";
const completeValue = "complete";

/** Only "complete" counts; any other value, no value or storage that cannot be read is not complete. */
export function readWelcomeFlag(storage: () => Storage = () => window.localStorage): boolean {
  try {
    return storage().getItem(welcomeKey) === completeValue;
  } catch {
    return false;
  }
}

/** Writes the flag; a storage failure is ignored, since the welcome then merely shows once more. */
export function writeWelcomeFlag(storage: () => Storage = () => window.localStorage): void {
  try {
    storage().setItem(welcomeKey, completeValue);
  } catch {
    // nothing to do: the flag also lives in memory for this run
  }
}

export function hasContent(snapshot: Snapshot): boolean {
  if (snapshot.sync.binding != null) return true;
  if (snapshot.logbook != null && snapshot.logbook.origin !== "local") return true;
  return [snapshot.records, snapshot.drafts, snapshot.tripDrafts, snapshot.trips, snapshot.gear, snapshot.gearServices,
    snapshot.critters, snapshot.sightings].some((list) => list.length > 0);
}

/** The account state a status answer gives: a user means signed in; an answer without one, signed out. */
export function accountStateOf(answer: unknown): AccountState {
  const user = typeof answer === "object" && answer !== null ? (answer as { user?: unknown }).user : null;
  return user != null ? "signed-in" : "signed-out";
}

/** The account event's detail: a user id signs in, anything else signs out. */
export function accountStateOfEvent(detail: unknown): AccountState {
  return typeof detail === "string" && detail !== "" ? "signed-in" : "signed-out";
}

export interface WelcomeInputs {
  loaded: boolean;
  complete: boolean;
  content: boolean;
  account: AccountState;
}

/** Whether the welcome completes by itself: the library already has content or the diver is signed in. */
export function completesItself({ loaded, complete, content, account }: WelcomeInputs): boolean {
  return loaded && !complete && (content || account === "signed-in");
}

/** Shown while the choice is open: also while the account is still being checked. */
export function showsWelcome({ loaded, complete, content, account }: WelcomeInputs): boolean {
  return loaded && !complete && !content && account !== "signed-in";
}
