// The account requests of the logbooks part of the account screen: the account's logbooks, creating and
// renaming one, connecting the active logbook to the account, and choosing its publishing site. A request
// that changes the library answers the whole snapshot, which is held as the library's.

import { failureText } from "../errors";
import { holdRevision } from "../library/api";
import { type Snapshot, validateSnapshot } from "../library/snapshot";
import { accountRequest } from "./accountRequest";
import { type ListedLogbook, listedLogbooks } from "./storedAccountLogbooks";

/** One of the user's own dive sites, which a logbook may publish to. */
export interface OwnedSite {
  id: string;
  name: string;
}

// An account failure carries its sentence as its message; it is shown as it comes.
async function send(request: Record<string, unknown>): Promise<unknown> {
  try {
    return await accountRequest(request);
  } catch (reason) {
    throw new Error(failureText(reason));
  }
}

const snapshotOf = async (request: Record<string, unknown>): Promise<Snapshot> =>
  holdRevision(validateSnapshot(await send(request)));

export async function readAccountLogbooks(userId: string): Promise<ListedLogbook[]> {
  return listedLogbooks(await send({ kind: "logbooks", userId }));
}

/** Creates a logbook under a new random id, or renames one at the revision last read. */
export async function saveAccountLogbook(userId: string, name: string,
  existing?: Pick<ListedLogbook, "id" | "revision">): Promise<void> {
  const id = existing?.id ?? crypto.randomUUID();
  await send({ kind: "saveLogbook", userId, id, name, ...(existing ? { expectedRevision: existing.revision } : {}) });
}

/** Makes the active local logbook an account logbook of this user, under its own id and name. */
export function connectLocalLogbook(snapshot: Snapshot, userId: string): Promise<Snapshot> {
  return snapshotOf({ kind: "connectLocalLogbook", userId, id: snapshot.logbook?.id ?? "", revision: snapshot.revision });
}

/** An account logbook publishes to the site; an older site logbook is bound to it for the site sync. */
export function choosePublishingSite(snapshot: Snapshot, userId: string, siteId: string): Promise<Snapshot> {
  return snapshot.logbook?.origin === "account"
    ? snapshotOf({ kind: "connectPublishingSite", userId, revision: snapshot.revision, siteId })
    : snapshotOf({ kind: "bind", siteId });
}

/** The items of the `sites` answer that are the user's own dive sites; a site without a text name is "Quorvel". */
export async function ownedSites(): Promise<OwnedSite[]> {
  const answer = await send({ kind: "sites" });
  const items = typeof answer === "object" && answer !== null ? (answer as { items?: unknown }).items : null;
  if (!Array.isArray(items)) return [];
  return items.flatMap((item: unknown) => {
    if (typeof item !== "object" || item === null) return [];
    const site = item as Record<string, unknown>;
    if (typeof site.id !== "string" || site.experience_key !== "dive" || site.access_role !== "owner") return [];
    return [{ id: site.id, name: typeof site.name === "string" ? site.name : "Quorvel" }];
  });
}
