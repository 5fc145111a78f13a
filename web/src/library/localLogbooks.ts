// The logbooks of this computer through `local_logbooks`: list, create, rename the active one, switch.
// Native refusals are sentences and reach the caller unchanged. Creating and switching make another
// logbook active, so their snapshot's revision is held as the library's; a rename is a write like any other.

import { fail } from "../errors";
import { invoke } from "../invoke";
import { holdRevision } from "./api";
import { isObject } from "./model";
import { libraryFormatSentence, type LocalLogbook, type Snapshot, validateSnapshot } from "./snapshot";

const request = (body: Record<string, unknown>) => invoke("local_logbooks", { request: body });

/** Every logbook registered on this computer, in registration order. */
export async function listLocalLogbooks(): Promise<LocalLogbook[]> {
  const list = await request({ kind: "list" });
  const valid = Array.isArray(list) &&
    list.every((entry) => isObject(entry) && typeof entry.id === "string" && typeof entry.name === "string");
  if (!valid) fail(libraryFormatSentence);
  return list as LocalLogbook[];
}

/** Creates a logbook of this computer under a new id and makes it active. */
export async function createLocalLogbook(snapshot: Snapshot, name: string): Promise<Snapshot> {
  const answer = await request({ kind: "create", id: crypto.randomUUID(), name, revision: snapshot.revision });
  return holdRevision(validateSnapshot(answer));
}

/** Gives the active local logbook a new name. */
export async function renameLocalLogbook(snapshot: Snapshot, id: string, name: string): Promise<Snapshot> {
  return validateSnapshot(await request({ kind: "rename", id, name, revision: snapshot.revision }));
}

/** Makes a registered logbook the active one. */
export async function switchLocalLogbook(snapshot: Snapshot, id: string): Promise<Snapshot> {
  return holdRevision(validateSnapshot(await request({ kind: "switch", id, revision: snapshot.revision })));
}
