// The dives of an account logbook's round: the logbook's record list read whole in one scan generation (a scan
// the cloud says changed is started again, three scans at most), then each record that differs downloaded or
// uploaded one at a time and committed here with its checkpoint, the cloud revision and fingerprint it now
// matches. A dive changed on both sides is merged cloud copy first and sent over the cloud's revision.

import { failureText } from "../../errors";
import { type DiveRecord, isObject, mergeDiveCopies, validateRecord } from "../../library/model";
import type { Snapshot } from "../../library/snapshot";
import { cloudFingerprint, cloudForm, sameCloudCopy, uploadPayload } from "./cloudForm";
import type { AccountSend, RoundContext } from "./types";

export const unreadableRecords = "The account logbook sent a list this version of Quorvel cannot read.";
export const endlessRecords = "The account logbook's list did not come to an end. Try syncing again.";
export const unconfirmedRecordUpload = "Your account did not confirm a dive it was sent. It will be sent again.";
export const unreadableRecord = "Your account sent a dive this version of Quorvel cannot read.";

const scans = 3;

interface ListedRecord {
  revision: string;
  status: "ready" | "deleted";
}

type Guard = () => Record<string, unknown>;

const isScanChanged = (reason: unknown): boolean =>
  isObject(reason) && reason.status === 409 && isObject(reason.details) && reason.details.code === "scan_changed";

async function readScan(send: AccountSend, guard: Guard, between: () => void): Promise<Map<string, ListedRecord>> {
  const listed = new Map<string, ListedRecord>();
  const seen = new Set<string>();
  let cursor: string | null = null;
  let generation: string | null = null;
  do {
    between();
    const page = await send({ kind: "accountRecords", ...guard(), cursor, generation });
    if (!isObject(page) || !Array.isArray(page.items) || typeof page.generation !== "string" ||
      !(page.nextCursor === null || typeof page.nextCursor === "string")) throw unreadableRecords;
    for (const item of page.items) {
      if (!isObject(item) || typeof item.recordId !== "string" || typeof item.revision !== "string" ||
        (item.status !== "ready" && item.status !== "deleted")) throw unreadableRecords;
      listed.set(item.recordId, { revision: item.revision, status: item.status });
    }
    generation ??= page.generation;
    cursor = page.nextCursor as string | null;
    if (cursor !== null && seen.has(cursor)) throw endlessRecords;
    if (cursor !== null) seen.add(cursor);
  } while (cursor !== null);
  return listed;
}

/** The whole record list of one scan; a scan the cloud reports changed under way starts again. */
async function readRecords(send: AccountSend, guard: Guard, between: () => void): Promise<Map<string, ListedRecord>> {
  for (let scan = 1; ; scan += 1) {
    try {
      return await readScan(send, guard, between);
    } catch (reason) {
      if (scan === scans || !isScanChanged(reason)) throw reason;
    }
  }
}

/** The library with one committed record and its checkpoint, as commitAccountRecord answered. */
function committed(snapshot: Snapshot, answer: unknown): Snapshot {
  if (!isObject(answer) || answer.revision !== snapshot.revision + 1 || !isObject(answer.checkpoint)) throw unreadableRecord;
  validateRecord(answer.record);
  const record = answer.record as unknown as DiveRecord;
  const checkpoint = answer.checkpoint as { recordId: string; revision: string; fingerprint: string };
  const records = snapshot.records.some((entry) => entry.id === record.id)
    ? snapshot.records.map((entry) => (entry.id === record.id ? record : entry)) : [...snapshot.records, record];
  const checkpoints = (snapshot.accountCheckpoints ?? []).filter((entry) => entry.recordId !== record.id);
  return { ...snapshot, revision: answer.revision, records, accountCheckpoints: [...checkpoints, checkpoint] };
}

export async function syncAccountDives(context: RoundContext): Promise<void> {
  const logbook = context.snapshot().logbook!;
  const guard: Guard = () => ({ userId: logbook.userId, logbookId: logbook.id, activation: context.snapshot().revision });
  const listed = await readRecords(context.send, guard, () => context.checkStop());

  const commit = async (record: DiveRecord, revision: string) => {
    const form = cloudForm(record);
    const checkpoint = { recordId: form.id, revision, fingerprint: cloudFingerprint(form) };
    const snapshot = context.snapshot();
    context.adopt(committed(snapshot,
      await context.send({ kind: "commitAccountRecord", ...guard(), revision: snapshot.revision, record: form, checkpoint })));
    context.counts.committed += 1;
  };
  const upload = async (record: DiveRecord, expectedRevision: string | null, merged: boolean) => {
    const payload = { ...uploadPayload(record), expectedRevision };
    const reply = await context.send({ kind: "accountRecord", ...guard(), recordId: record.id, payload });
    if (!isObject(reply) || reply.recordId !== record.id || typeof reply.revision !== "string") throw unconfirmedRecordUpload;
    context.counts.uploaded += 1;
    if (merged) context.counts.merged += 1;
    await commit(record, reply.revision);
  };
  const download = async (id: string): Promise<DiveRecord> => {
    const reply = await context.send({ kind: "accountRecord", ...guard(), recordId: id, payload: null });
    const record = isObject(reply) ? reply.record : undefined;
    validateRecord(record);
    if ((record as { id: unknown }).id !== id) throw unreadableRecord;
    context.counts.downloaded += 1;
    return record as unknown as DiveRecord;
  };

  const start = context.snapshot();
  const locals = new Map(start.records.map((record) => [record.id, record]));
  const checkpoints = new Map((start.accountCheckpoints ?? []).map((entry) => [entry.recordId, entry]));
  const ids = [...new Set([...locals.keys(), ...listed.keys()])].sort();
  for (const id of ids) {
    context.checkStop();
    const entry = listed.get(id);
    const local = locals.get(id);
    const checkpoint = checkpoints.get(id);
    const changedHere = local !== undefined && cloudFingerprint(local) !== checkpoint?.fingerprint;
    try {
      if (entry === undefined) {
        // A dive the cloud has never held goes up; one it no longer lists is left to the deletion review.
        if (local !== undefined && checkpoint === undefined) await upload(local, null, false);
      } else if (entry.status === "ready") {
        if (checkpoint?.revision === entry.revision) {
          if (changedHere && local !== undefined) await upload(local, entry.revision, false);
          continue;
        }
        const cloud = await download(id);
        if (local === undefined || !changedHere || sameCloudCopy(local, cloud)) {
          await commit(cloud, entry.revision);
          continue;
        }
        const merged = mergeDiveCopies(cloud, local);
        if (sameCloudCopy(merged, cloud)) await commit(cloud, entry.revision);
        else await upload(merged, entry.revision, true);
      }
    } catch (reason) {
      // One record's refusal by the cloud leaves the others to go on; anything else ends the round.
      if (!isObject(reason) || typeof reason.status !== "number") throw reason;
      context.fail(failureText(reason));
    }
  }
}
