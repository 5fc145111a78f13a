// Building one kept record from several records of one dive: segments logged as separate dives, the same
// dive from two computers, or a desktop and a cloud copy. The kept record retains every recording and lists
// the ids it absorbed, so the library can move their links and delete them.

import { absorbAll } from "./absorb";
import { buddyKey, normalizeTag } from "./annotations";
import { diveIdentity, localDiveDay, offsetKnown } from "./identity";
import { mergeReimportedDive } from "./mergeReimportedDive";
import { unionNotes } from "./notes";
import { withoutUndefined } from "./primitives";
import { freeId, primaryProfile, primaryRecording, recordingsOf, setRecordings } from "./recordings";
import { bestRetained, hasStory, isSynced, storyRank } from "./retention";
import { withLocalStart } from "./reimport";
import { cutAtCodePoint } from "./text";
import type { Annotations, Buddy, DiveRecord, Recording } from "./types";

type StoryStatus = NonNullable<DiveRecord["storyStatus"]>;

function chooseKept(records: readonly DiveRecord[]): DiveRecord | undefined {
  const ids = new Set(records.map((record) => record.id));
  return bestRetained(records.filter(isSynced)) ??
    records.find((record) => (record.absorbedRecordIds ?? []).some((id) => id !== record.id && ids.has(id))) ??
    bestRetained(records);
}

function highestStory(records: readonly DiveRecord[]): StoryStatus | undefined {
  const statuses = records.filter((record) => record.storyStatus !== undefined);
  if (statuses.length === 0) return undefined;
  return statuses.reduce((best, record) => (storyRank(record) > storyRank(best) ? record : best)).storyStatus;
}

function absorbedIds(records: readonly DiveRecord[], kept: DiveRecord): string[] {
  const ids = records.flatMap((record) => [...(record === kept ? [] : [record.id]), ...(record.absorbedRecordIds ?? [])]);
  return [...new Set(ids)].filter((id) => id !== kept.id);
}

const larger = (a: number | undefined, b: number | undefined): number | undefined =>
  a === undefined ? b : b === undefined ? a : Math.max(a, b);

const dirtySync = (record: DiveRecord): DiveRecord["sync"] => (record.sync ? { ...record.sync, dirty: true } : undefined);

/** The record with the start, local start and offset flag of `source`. */
function withStartOf(record: DiveRecord, source: DiveRecord): DiveRecord {
  const timed = withLocalStart(record, source);
  const dive = { ...timed.sidecar.dive, startedAt: source.sidecar.dive.startedAt };
  return { ...timed, sidecar: { ...timed.sidecar, dive } };
}

const addManual = (record: DiveRecord, fields: readonly string[]): DiveRecord =>
  ({ ...record, manualFields: [...new Set([...(record.manualFields ?? []), ...fields])] });

/**
 * The annotations of a dive combined from `records`, when any of them has some: every tag in selection order
 * without repeats, every buddy once per key. A union past 30 of either refuses with the dive editors' sentence,
 * so nothing is dropped unseen.
 */
export function unionAnnotations(records: readonly DiveRecord[]): Annotations | undefined {
  if (!records.some((record) => record.annotations)) return undefined;
  const tags = [...new Set(records.flatMap((record) => (record.annotations?.tags ?? []).map(normalizeTag)))];
  if (tags.length > 30) throw new Error("Use at most 30 dive tags.");
  const keys = new Set<string>();
  const buddies: Buddy[] = [];
  for (const buddy of records.flatMap((record) => record.annotations?.buddies ?? [])) {
    const key = buddyKey(buddy);
    if (keys.has(key)) continue;
    keys.add(key);
    buddies.push(buddy);
  }
  if (buddies.length > 30) throw new Error("Add at most 30 dive buddies.");
  return { tags, buddies };
}

function withAnnotations(result: DiveRecord, annotations: Annotations | undefined): DiveRecord {
  return annotations ? { ...addManual(result, ["tags", "buddies"]), annotations } : result;
}

export function combineDives(records: readonly DiveRecord[], timeSource?: DiveRecord, keep?: DiveRecord): DiveRecord {
  const kept = (keep && records.find((record) => record.id === keep.id)) ?? keep ?? chooseKept(records);
  if (!kept) throw new Error("Choose at least two dives to combine.");
  const storyStatus = highestStory(records);
  const absorbed = absorbedIds(records, kept);
  // First, so that a union past the limit refuses with the editors' sentence before any merge step.
  const annotations = unionAnnotations(records);
  let result = kept;
  for (const other of records) {
    if (other === kept) continue;
    const { sync: _sync, identityResolution: _resolution, trip: _trip, absorbedRecordIds: _absorbed, ...merged } =
      mergeReimportedDive(result, other);
    result = withoutUndefined({
      ...merged,
      id: kept.id,
      importKey: kept.importKey,
      importedAt: kept.importedAt,
      storyStatus,
      mediaCount: larger(result.mediaCount, other.mediaCount),
      note: unionNotes(result.note, other.note) ?? merged.note,
      trip: result.trip ?? other.trip,
      sync: dirtySync(kept),
      identityResolution: kept.identityResolution,
      absorbedRecordIds: absorbed.length > 0 ? absorbed : undefined,
    });
  }
  // Every input's recordings stay, as they do when two dives are combined: the others are deleted afterwards.
  if (records.length > 2) result = absorbAll(result, records);
  result = withAnnotations(result, annotations);
  return timeSource ? withStartOf(result, timeSource) : result;
}

export type CombinePairStatus = "same-record" | "different-date" | "story-conflict" | "combined";

export interface CombinedPair {
  status: CombinePairStatus;
  record?: DiveRecord;
}

/** A recording without a profile that stands for the dive's own summary, under an id no recording has. */
function manualPrimary(identity: DiveRecord, taken: ReadonlySet<string>): Recording {
  const base = cutAtCodePoint(`manual-primary:${identity.id}`, 160);
  return {
    id: taken.has(base) ? freeId(base, 156, ":", taken) : base,
    sourceKey: identity.importKey,
    source: "file",
    importedAt: identity.importedAt ?? "",
    profile: null,
  };
}

/** The base with the identity record's primary recording as primary, or a manual one when it has no profile. */
function withIdentityPrimary(base: DiveRecord, identity: DiveRecord): DiveRecord {
  const recordings = recordingsOf(base);
  const own = primaryRecording(identity);
  const profile = primaryProfile(identity);
  if (!profile) {
    const found = recordings.find((recording) => own !== null && recording.sourceKey === own.sourceKey) ??
      recordings.find((recording) => own !== null && recording.id === own.id && !recording.profile);
    const primary = found ?? manualPrimary(identity, new Set(recordings.map((recording) => recording.id)));
    const set = setRecordings(base, found ? recordings : [primary, ...recordings], primary.id);
    const manual = addManual(set, ["durationSeconds", "maxDepthM", "meanDepthM", "waterTemperatureC"]);
    return { ...manual, sidecar: { ...manual.sidecar, primaryProfileId: null } };
  }
  const bySource = recordings.findIndex((recording) => own !== null && recording.sourceKey === own.sourceKey);
  const byId = recordings.findIndex((recording) => own !== null && recording.id === own.id);
  const index = bySource >= 0 ? bySource : Math.max(0, byId);
  const chosen = recordings[index];
  if (!chosen) return base;
  const list = recordings.map((recording, n) => (n === index ? { ...recording, profile } : recording));
  return setRecordings(base, list, chosen.id);
}

/** `keep`, when given, is the dive whose record stays unless the other has the story. */
export function combineDivePair(first: DiveRecord, second: DiveRecord, keep?: DiveRecord): CombinedPair {
  if (first.id === second.id) return { status: "same-record" };
  if (localDiveDay(first) !== localDiveDay(second)) return { status: "different-date" };
  if (hasStory(first) && hasStory(second)) return { status: "story-conflict" };
  const keeper = hasStory(first) ? first : hasStory(second) ? second : keep;
  const base = combineDives([first, second], undefined, keeper);
  const identity = base.id === first.id ? first : second;
  const { dive } = identity.sidecar;
  const { site: _site, ...sidecar } = base.sidecar;
  let result: DiveRecord = withoutUndefined({
    ...withLocalStart(base, identity),
    sourceIdentity: diveIdentity(identity),
    sidecar: withoutUndefined({
      ...sidecar,
      title: identity.sidecar.title,
      site: identity.sidecar.site,
      dive: withoutUndefined({
        ...base.sidecar.dive,
        startedAt: dive.startedAt, durationSeconds: dive.durationSeconds, mode: dive.mode, maxDepthM: dive.maxDepthM,
        number: first.sidecar.dive.number,
      }),
    }),
  });
  result = withIdentityPrimary(addManual(result, ["number"]), identity);
  return { status: "combined", record: absorbAll(result, [first, second]) };
}

export function mergeDiveCopies(cloud: DiveRecord, desktop: DiveRecord): DiveRecord {
  const merged = absorbAll(mergeReimportedDive(cloud, desktop), [cloud, desktop]);
  const manual = (field: string) => desktop.manualFields?.includes(field) ?? false;
  let result: DiveRecord = { ...merged, id: cloud.id, importKey: cloud.importKey };
  if (cloud.importedAt === undefined) delete result.importedAt;
  else result.importedAt = cloud.importedAt;
  if (!manual("startedAt")) {
    const known = offsetKnown(cloud);
    result = withLocalStart(result, { ...cloud, sourceTimestampOffsetKnown: known ?? undefined });
  }
  const dive = { ...result.sidecar.dive };
  if (!manual("number")) {
    if (cloud.sidecar.dive.number === undefined) delete dive.number;
    else dive.number = cloud.sidecar.dive.number;
  }
  if (!manual("startedAt")) dive.startedAt = cloud.sidecar.dive.startedAt;
  const title = manual("title") ? result.sidecar.title : cloud.sidecar.title;
  return withoutUndefined({
    ...result,
    sidecar: { ...result.sidecar, title, dive },
    mediaCount: larger(cloud.mediaCount, desktop.mediaCount),
    note: unionNotes(cloud.note, desktop.note) ?? result.note,
    trip: desktop.trip ?? cloud.trip,
    sync: dirtySync(cloud),
    identityResolution: desktop.identityResolution ?? result.identityResolution,
  });
}
