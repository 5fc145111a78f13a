// Sending the reviewed batch edit: the revision guard of the review, the checks again, the composed record
// again with the cloud re-check for a combine, then `batch_edit_dives`.

import { invokeWrite, requireNative } from "../invoke";
import { accountRequest } from "../account/accountRequest";
import { type Snapshot, validateSnapshot } from "../library/snapshot";
import { changedLibrary, type EditDraft, planEdit, recheckCloud, type Review } from "./batchRules";

const download = (recordId: string) => accountRequest({ kind: "download", recordId });

export async function batchEditDives(snapshot: Snapshot, ids: readonly string[], draft: EditDraft, review: Review,
  fetch: (recordId: string) => Promise<unknown> = download): Promise<Snapshot> {
  if (snapshot.revision !== review.revision) throw new Error(changedLibrary);
  requireNative("batchEditDives");
  const planned = planEdit(snapshot, ids, draft);
  if (planned.edit.kind === "combine" || planned.edit.kind === "merge") await recheckCloud(snapshot, planned.records, fetch);
  const args = { revision: snapshot.revision, diveIds: [...ids], edit: planned.edit };
  return validateSnapshot(await invokeWrite("batchEditDives", "batch_edit_dives", args));
}
