// Plans how imported dives fold into the library before anything is saved: each incoming record becomes a
// new dive, an update of the dive it is (merged with it), or a duplicate that changes nothing; a record a
// combined log lists as absorbed joins that log; and new dives are numbered after the diver's own numbers.

import { joinCombinedLog } from "./absorb";
import { diveIdentity, offsetKnown, sameDiveIdentities, sameDiveRecords } from "./identity";
import { mergeReimportedDive } from "./mergeReimportedDive";
import { numberNewDives, withManualNumber } from "./numbering";
import { profileRichness } from "./profileFusion";
import { recordingsOf } from "./recordings";
import { isSynced } from "./retention";
import type { DiveRecord } from "./types";
import { valuesEqual } from "./valuesEqual";

export interface ImportMergePlan {
  records: DiveRecord[];
  added: number;
  updated: number;
  duplicates: number;
  changedRecords: DiveRecord[];
}

/** What a change means here: the record without import times and file digests, which differ on every import. */
export function comparableForm(record: DiveRecord): unknown {
  const provenance = record.sidecar.provenance;
  const { importedAt: _at, fileSha256: _sha, ...kept } = provenance ?? {};
  return {
    sidecar: { ...record.sidecar, provenance: provenance ? kept : provenance },
    recordings: record.recordings, note: record.note, sourceStartedAtLocal: record.sourceStartedAtLocal,
    sourceTimestampOffsetKnown: record.sourceTimestampOffsetKnown, explicitGasCylinderIds: record.explicitGasCylinderIds,
    manualFields: record.manualFields, sourceIdentity: record.sourceIdentity, annotations: record.annotations,
    importedLogbookNumber: record.importedLogbookNumber,
  };
}

const present = (value: unknown): boolean => value !== undefined && value !== null;

/** How much a record knows about its dive; a re-export that knows no more than the library adds nothing. */
export function richnessScore(record: DiveRecord): number {
  const { site, cylinders, gear, profiles, provenance } = record.sidecar;
  let score = record.sourceStartedAtLocal !== undefined ? 1 : 0;
  if (present(site?.region)) score += 2;
  if (present(site?.position)) score += 3;
  for (const cylinder of cylinders) {
    score += 1 + [cylinder.volumeL, cylinder.workingPressureBar, cylinder.startPressureBar, cylinder.endPressureBar].filter(present).length;
  }
  score += 2 * gear.length + 2 * profiles.length;
  for (const recording of recordingsOf(record)) {
    if (recording.profile) score += Math.max(0, profileRichness(recording.profile));
  }
  if (typeof record.note === "string" && record.note !== "") score += 2;
  if (present(provenance?.loggedFrom)) score += 1;
  return score;
}

/** Whether the merge learned something the target did not know: a source number, a stated offset, a stated gas. */
function addsFact(target: DiveRecord, merged: DiveRecord): boolean {
  const targetGases = new Set(target.explicitGasCylinderIds ?? []);
  return (target.importedLogbookNumber === undefined && merged.importedLogbookNumber !== undefined) ||
    (target.sourceTimestampOffsetKnown === undefined && merged.sourceTimestampOffsetKnown !== undefined) ||
    (offsetKnown(target) !== true && offsetKnown(merged) === true) ||
    (merged.explicitGasCylinderIds ?? []).some((id) => !targetGases.has(id));
}

function bringsNewDeviceRecording(target: DiveRecord, incoming: DiveRecord): boolean {
  const known = new Set(recordingsOf(target).filter((recording) => recording.source === "device").map((recording) => recording.sourceKey));
  return recordingsOf(incoming).some((recording) => recording.source === "device" && !known.has(recording.sourceKey));
}

function isDuplicate(target: DiveRecord, incoming: DiveRecord, merged: DiveRecord): boolean {
  if (valuesEqual(comparableForm(merged), comparableForm(target))) return true;
  // A merge also writes its own form of a dive (the summary measured from the profile, empty lists left
  // out); a new dive is stored as its source gave it. The same source again then changes only that form,
  // which is what merging the stored dive with itself gives: nothing the source says is new.
  if (incoming.importKey === target.importKey && valuesEqual(comparableForm(merged), comparableForm(mergeReimportedDive(target, target)))) {
    return true;
  }
  return incoming.importKey !== target.importKey && richnessScore(merged) <= richnessScore(target) &&
    !addsFact(target, merged) && !bringsNewDeviceRecording(target, incoming) && valuesEqual(merged.annotations, target.annotations);
}

/** Two records are one dive by their identities; records without stored identities must first be plausible. */
function sameDive(a: DiveRecord, b: DiveRecord): boolean {
  if (!a.sourceIdentity && !b.sourceIdentity && !sameDiveRecords(a, b)) return false;
  return sameDiveIdentities(diveIdentity(a), diveIdentity(b));
}

const identityDate = (record: DiveRecord): string => {
  const identity = diveIdentity(record);
  return (identity.sourceStartedAtLocal ?? identity.startedAt).slice(0, 10);
};

const byText = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);

/** The records being planned, found by id, import key and identity date. */
class PlanIndex {
  readonly list: DiveRecord[] = [];
  private readonly position = new Map<string, number>();
  private readonly importKeys = new Map<string, string>();
  private readonly dates = new Map<string, Set<string>>();

  add(record: DiveRecord): void {
    this.position.set(record.id, this.list.length);
    this.list.push(record);
    if (!this.importKeys.has(record.importKey)) this.importKeys.set(record.importKey, record.id);
    this.bucket(identityDate(record)).add(record.id);
  }

  replace(previous: DiveRecord, record: DiveRecord): void {
    const index = this.position.get(previous.id)!;
    this.list[index] = record;
    const [before, after] = [identityDate(previous), identityDate(record)];
    if (before !== after) {
      this.dates.get(before)?.delete(previous.id);
      this.bucket(after).add(record.id);
    }
  }

  byId(id: string | undefined): DiveRecord | undefined {
    const index = id === undefined ? undefined : this.position.get(id);
    return index === undefined ? undefined : this.list[index];
  }

  byImportKey(importKey: string): DiveRecord | undefined {
    return this.byId(this.importKeys.get(importKey));
  }

  sameDiveAs(record: DiveRecord): DiveRecord | undefined {
    const candidates = [...(this.dates.get(identityDate(record)) ?? [])]
      .map((id) => this.byId(id)!)
      .filter((candidate) => sameDive(candidate, record));
    return candidates.sort((a, b) => byText(a.importKey, b.importKey) || byText(a.id, b.id))[0];
  }

  private bucket(date: string): Set<string> {
    let ids = this.dates.get(date);
    if (!ids) this.dates.set(date, (ids = new Set()));
    return ids;
  }
}

/** Each id that exactly one record lists as absorbed, to that record's id. */
function absorbingLogs(records: readonly DiveRecord[]): Map<string, string | null> {
  const logs = new Map<string, string | null>();
  for (const record of records) {
    for (const id of new Set(record.absorbedRecordIds ?? [])) {
      const listed = logs.get(id);
      logs.set(id, listed === undefined || listed === record.id ? record.id : null);
    }
  }
  return logs;
}

const onlyNumberEdited = (record: DiveRecord): boolean => (record.manualFields ?? []).every((field) => field === "number");

export function planImportMerge(
  libraryRecords: readonly DiveRecord[], incoming: readonly DiveRecord[], onTarget: (incomingId: string, targetId: string) => void,
): ImportMergePlan {
  const prepared = libraryRecords.map((record) => withManualNumber({ ...record, sourceIdentity: diveIdentity(record) }));
  const preparedById = new Map(prepared.map((record) => [record.id, record]));
  const index = new PlanIndex();
  prepared.forEach((record) => index.add(record));
  const logs = absorbingLogs(prepared);
  let added = 0;
  let updated = 0;
  let duplicates = 0;

  for (const original of incoming) {
    const record = { ...original, sourceIdentity: diveIdentity(original) };
    const log = !isSynced(record) && onlyNumberEdited(record) ? index.byId(logs.get(record.id) ?? undefined) : undefined;
    // A computer download that joins a stored dive carries that dive's id; a plan holding two records of one id
    // could never be saved, so that dive is the target when nothing else is.
    const target = index.byImportKey(record.importKey) ?? log ?? index.sameDiveAs(record) ?? index.byId(record.id);
    onTarget(record.id, target?.id ?? record.id);
    if (!target) {
      index.add(record);
      added += 1;
      continue;
    }
    const merged = target === log ? joinCombinedLog(target, record) : mergeReimportedDive(target, record);
    if (isDuplicate(target, record, merged)) {
      duplicates += 1;
      continue;
    }
    index.replace(target, merged);
    updated += 1;
  }

  const ordered = [...index.list].sort((a, b) => byText(b.sidecar.dive.startedAt, a.sidecar.dive.startedAt));
  const records = numberNewDives(libraryRecords, ordered);
  const changedRecords = records.filter((record) => preparedById.get(record.id) !== record);
  return { records, added, updated, duplicates, changedRecords };
}
