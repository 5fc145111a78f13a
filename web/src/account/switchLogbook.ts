// Switching to a logbook of the signed-in account: the account request "switchLogbook", whose snapshot
// is held as the library's, like every change of the active logbook.

import { failureText } from "../errors";
import { accountRequest } from "./accountRequest";
import { holdRevision } from "../library/api";
import { type Snapshot, validateSnapshot } from "../library/snapshot";

export async function switchAccountLogbook(snapshot: Snapshot, userId: string, id: string, siteId: string | null): Promise<Snapshot> {
  const request = { kind: "switchLogbook", userId, id, revision: snapshot.revision, ...(siteId ? { siteId } : {}) };
  let answer: unknown;
  try {
    answer = await accountRequest(request);
  } catch (reason) {
    throw new Error(failureText(reason)); // an account failure carries its sentence as its message
  }
  return holdRevision(validateSnapshot(answer));
}
