// The dives of one round: the cloud's list, the downloads in batches of up to eight, then the uploads in
// batches of up to eight. Each record is committed as soon as it is settled, so a round stopped anywhere leaves
// only settled records behind and the next round starts from them.

import { failureText } from "../../errors";
import { type DiveRecord, isObject, validateRecord } from "../../library/model";
import { applySyncChange, type SyncChange } from "../../library/syncChange";
import { uploadPayload } from "./cloudForm";
import { LocalDives, type PlannedUpload, planDives, settleDownloaded, syncedCopy } from "./divePlan";
import { readManifest } from "./manifest";
import type { RoundContext } from "./types";

export const batchSize = 8;
export const unreadableBatch = "The cloud answered a batch in a form this version of Quorvel cannot read.";
export const unconfirmedUpload = "The cloud did not confirm a dive it was sent. It will be sent again.";

function chunks<T>(items: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let at = 0; at < items.length; at += size) out.push(items.slice(at, at + size));
  return out;
}

interface Element {
  recordId: string;
  error?: unknown;
  value?: unknown;
}

/** The elements of a batch answer, one per record asked for, in that order. */
function elements(answer: unknown, ids: readonly string[], member: "record" | "result"): Element[] {
  if (!Array.isArray(answer) || answer.length !== ids.length) throw unreadableBatch;
  return answer.map((item: unknown, index) => {
    if (!isObject(item) || item.recordId !== ids[index]) throw unreadableBatch;
    return "error" in item ? { recordId: ids[index]!, error: item.error } : { recordId: ids[index]!, value: item[member] };
  });
}

async function commit(context: RoundContext, record: DiveRecord, remoteId: string): Promise<void> {
  const snapshot = context.snapshot();
  const change = await context.send({ kind: "commit", revision: snapshot.revision, record, remoteId });
  context.adopt(applySyncChange(snapshot, change as SyncChange));
  context.counts.committed += 1;
}

async function download(context: RoundContext, uploads: PlannedUpload[], batch: ReturnType<typeof planDives>["downloads"]): Promise<void> {
  const ids = batch.map((entry) => entry.recordId);
  const answer = elements(await context.send({ kind: "downloads", recordIds: ids }), ids, "record");
  for (const [index, element] of answer.entries()) {
    const entry = batch[index]!;
    if (element.error !== undefined) {
      context.fail(failureText(element.error));
      continue;
    }
    let settled;
    try {
      validateRecord(element.value);
      const local = new LocalDives(context.snapshot()).of(entry.recordId);
      settled = settleDownloaded(entry, element.value as DiveRecord, local, context.siteId, context.now());
    } catch (reason) {
      context.fail(failureText(reason));
      continue;
    }
    context.counts.downloaded += 1;
    if (settled.kind === "upload") uploads.push(settled.upload);
    else await commit(context, settled.record, entry.recordId);
  }
}

async function upload(context: RoundContext, batch: PlannedUpload[]): Promise<void> {
  const ids = batch.map((item) => item.recordId);
  const items = batch.map((item) => ({ recordId: item.recordId, payload: uploadPayload(item.record, item.pageId, item.expectedRevision) }));
  const answer = elements(await context.send({ kind: "uploads", uploads: items }), ids, "result");
  for (const [index, element] of answer.entries()) {
    const item = batch[index]!;
    if (element.error !== undefined) {
      context.fail(failureText(element.error));
      continue;
    }
    const result = element.value;
    if (!isObject(result) || typeof result.revision !== "string" || typeof result.pageId !== "string") {
      context.fail(unconfirmedUpload);
      continue;
    }
    context.counts.uploaded += 1;
    if (item.merged) context.counts.merged += 1;
    await commit(context, syncedCopy(item.record, context.siteId, result.pageId, result.revision, context.now()), item.recordId);
  }
}

export async function syncDives(context: RoundContext): Promise<void> {
  const entries = await readManifest(context.send, () => context.checkStop());
  // A stop asked while the last page was read holds here, even when nothing is left to send.
  context.checkStop();
  const plan = planDives(context.snapshot(), context.siteId, entries);
  // Merged copies join the uploads after the dives changed only here.
  const uploads = [...plan.uploads];
  for (const batch of chunks(plan.downloads, batchSize)) {
    context.checkStop();
    await download(context, uploads, batch);
  }
  for (const batch of chunks(uploads, batchSize)) {
    context.checkStop();
    await upload(context, batch);
  }
}
