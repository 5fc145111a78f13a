// A re-import of a stored dive: its recordings are added beside the stored ones, its identity replaces the
// stored one, and the fields the diver changed by hand stay as they are. Also the identity checks that tell
// whether a stored record still matches the identity it was imported with.

import { canonicalJson } from "./canonical";
import { computedIdentity, diveIdentity, offsetKnown } from "./identity";
import { checkProfile } from "./profile";
import { freeId, identityRecording, maxRecordings, primaryProfile, recordingsOf, setRecordings } from "./recordings";
import type { DiveFields, DiveIdentity, DiveRecord, Recording } from "./types";

export const recordingLimitMessage =
  "This dive already has 32 recordings. Its original recording must be kept before importing another.";

const isManual = (record: DiveRecord, field: string): boolean => record.manualFields?.includes(field) ?? false;

/** The identity from the record's identity profile, adjusted against the identity it was imported with. */
export function recomputeIdentity(record: DiveRecord): DiveIdentity {
  const profile = identityRecording(record)?.profile ?? primaryProfile(record);
  const stored = record.sourceIdentity;
  if (!profile) return stored ?? computedIdentity(record);
  const checked = checkProfile(profile, new Set(record.sidecar.cylinders.map((cylinder) => cylinder.id)));
  const fresh = computedIdentity(record, {
    durationSeconds: Math.max(1, Math.round(checked.summary.durationSeconds)),
    maxDepthM: checked.summary.maxDepthM,
    profileShape: checked.identityShape,
  });
  if (!stored) return fresh;
  const agree = stored.durationSeconds === fresh.durationSeconds && stored.maxDepthM === fresh.maxDepthM;
  if (canonicalJson(stored.profileShape) !== canonicalJson(fresh.profileShape) || agree) return stored;
  return { ...stored, durationSeconds: fresh.durationSeconds, maxDepthM: fresh.maxDepthM };
}

const sameSourceAndProfile = (a: Recording, b: Recording): boolean =>
  a.sourceKey === b.sourceKey && canonicalJson(a.profile) === canonicalJson(b.profile);

/**
 * Adds a recording to the list unless one from the same source with the same profile is there; a taken id
 * becomes `<id>:original-<n>`. Returns the list and the id the recording has in it.
 */
export function addRecording(list: readonly Recording[], recording: Recording): { recordings: Recording[]; id: string } {
  const found = list.find((entry) => sameSourceAndProfile(entry, recording));
  if (found) return { recordings: [...list], id: found.id };
  if (list.length >= maxRecordings) throw new Error(recordingLimitMessage);
  const taken = new Set(list.map((entry) => entry.id));
  const id = taken.has(recording.id) ? freeId(recording.id, 140, ":original-", taken) : recording.id;
  return { recordings: [...list, id === recording.id ? recording : { ...recording, id }], id };
}

/** The stored record `stored` with the recordings and identity of its re-import `incoming`. */
export function mergeReimport(incoming: DiveRecord, stored: DiveRecord, takeDiveFields = true): DiveRecord {
  if (!incoming.sourceIdentity && !incoming.sync) return stored;
  const incomingIdentityRecording = identityRecording(incoming);
  let recordings = recordingsOf(stored);
  let identityId: string | undefined;
  for (const recording of recordingsOf(incoming)) {
    const added = addRecording(recordings, recording);
    recordings = added.recordings;
    if (recording.id === incomingIdentityRecording?.id) identityId = added.id;
  }
  const takeStart = takeDiveFields && !isManual(stored, "startedAt");
  let result: DiveRecord = { ...stored, sourceIdentity: diveIdentity(incoming) };
  if (takeStart) result = withLocalStart(result, incoming);
  if (takeDiveFields) {
    const { site: incomingSite, dive: incomingDive } = incoming.sidecar;
    const storedSite = stored.sidecar.site;
    const site = isManual(stored, "site") ? storedSite
      : incomingSite ? { ...incomingSite, ...storedSite, name: incomingSite.name } : incomingSite;
    const dive: DiveFields = { ...stored.sidecar.dive };
    if (!isManual(stored, "mode")) dive.mode = incomingDive.mode;
    if (!incomingIdentityRecording?.profile) {
      if (!isManual(stored, "durationSeconds")) dive.durationSeconds = incomingDive.durationSeconds;
      if (!isManual(stored, "maxDepthM")) dive.maxDepthM = incomingDive.maxDepthM;
    }
    if (takeStart) dive.startedAt = incomingDive.startedAt;
    const { site: _site, ...sidecar } = stored.sidecar;
    result = { ...result, sidecar: { ...sidecar, ...(site === undefined ? {} : { site }), dive } };
  }
  const set = setRecordings(result, recordings, stored.primaryRecordingId);
  return identityId === undefined ? set : { ...set, identityRecordingId: identityId };
}

/** The record with the local start and offset flag of `source`, each left out when `source` has none. */
export function withLocalStart(record: DiveRecord, source: DiveRecord): DiveRecord {
  const { sourceStartedAtLocal: _local, sourceTimestampOffsetKnown: _known, ...rest } = record;
  return {
    ...rest,
    ...(source.sourceStartedAtLocal === undefined ? {} : { sourceStartedAtLocal: source.sourceStartedAtLocal }),
    ...(source.sourceTimestampOffsetKnown === undefined ? {} : { sourceTimestampOffsetKnown: source.sourceTimestampOffsetKnown }),
  };
}

const manualIdentityKeys: Record<string, readonly (keyof DiveIdentity)[]> = {
  number: ["number"], mode: ["mode"], durationSeconds: ["durationSeconds"], maxDepthM: ["maxDepthM"],
  site: ["siteName"], startedAt: ["startedAt", "sourceStartedAtLocal", "sourceTimestampOffsetKnown"],
};

/** The identity fields that no longer match the stored identity, leaving out those the diver set by hand. */
export function identityDrift(record: DiveRecord): string[] {
  const stored = record.sourceIdentity;
  if (!stored) return [];
  const current = recomputeIdentity(record);
  const ignored = new Set(Object.entries(manualIdentityKeys).flatMap(([field, keys]) => (isManual(record, field) ? keys : [])));
  const keys = [...new Set([...Object.keys(stored), ...Object.keys(current)])] as (keyof DiveIdentity)[];
  return keys.filter((key) => !ignored.has(key) && canonicalJson(stored[key] ?? null) !== canonicalJson(current[key] ?? null));
}

/** The stored record merged with its incoming copy, or null when the two are not one dive by identity. */
export function reconcileRecords(stored: DiveRecord, incoming: DiveRecord): DiveRecord | null {
  if (canonicalJson(diveIdentity(stored)) !== canonicalJson(diveIdentity(incoming))) return null;
  if (identityDrift(incoming).length > 0) return null;
  const merged = restoreLocalStart(mergeReimport(incoming, stored));
  return identityDrift(merged).length > 0 ? null : merged;
}

/** Takes the local start back from the stored identity when only it drifted; a synced record becomes dirty. */
export function restoreLocalStart(record: DiveRecord): DiveRecord {
  const identity = record.sourceIdentity;
  const local = identity?.sourceStartedAtLocal;
  if (!identity || local === undefined || isManual(record, "startedAt")) return record;
  if (identity.startedAt !== record.sidecar.dive.startedAt || identity.sourceTimestampOffsetKnown !== offsetKnown(record)) return record;
  if (local === record.sourceStartedAtLocal?.slice(0, 19)) return record;
  return { ...record, sourceStartedAtLocal: local, ...(record.sync ? { sync: { ...record.sync, dirty: true } } : {}) };
}
