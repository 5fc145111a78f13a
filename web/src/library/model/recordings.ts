// The recordings of a dive: every recorded profile side by side, one shown as primary and one defining the
// dive's identity. Records written before recordings existed carry only `profile`; they read as one recording.

import { isObject } from "./primitives";
import { cutAtCodePoint } from "./text";
import type { DiveRecord, ProfileDocument, Recording } from "./types";

export const legacyRecordingId = "legacy-primary";
export const maxRecordings = 32;

/**
 * The first free id of the form `<base cut to limit><separator><n>`, n from 2 upward. The cut never splits a
 * surrogate pair, so the id stays text the native side accepts.
 */
export function freeId(id: string, limit: number, separator: string, taken: ReadonlySet<string>): string {
  const base = cutAtCodePoint(id, limit);
  for (let n = 2; ; n += 1) {
    const candidate = `${base}${separator}${n}`;
    if (!taken.has(candidate)) return candidate;
  }
}

/**
 * The list with repeated ids renamed: the first use keeps its id, later ones become `<id>:<n>`, avoiding
 * every id of the list so that a recording further on keeps its own.
 */
export function withUniqueIds(recordings: readonly Recording[]): Recording[] {
  const taken = new Set(recordings.map((recording) => recording.id));
  const seen = new Set<string>();
  return recordings.map((recording) => {
    if (!seen.has(recording.id)) {
      seen.add(recording.id);
      return recording;
    }
    const id = freeId(recording.id, 156, ":", taken);
    taken.add(id);
    return { ...recording, id };
  });
}

/** The record's recordings: its `recordings` with unique ids, else one legacy recording of its `profile`. */
export function recordingsOf(record: DiveRecord): Recording[] {
  const recordings: unknown = record.recordings;
  if (Array.isArray(recordings) && recordings.length > 0) {
    return withUniqueIds(recordings.filter(isObject) as unknown as Recording[]);
  }
  if (!record.profile) return [];
  return [{
    id: legacyRecordingId, sourceKey: record.importKey, source: "file", importedAt: record.importedAt ?? "",
    profile: record.profile,
  }];
}

export function primaryRecording(record: DiveRecord): Recording | null {
  const recordings = recordingsOf(record);
  return recordings.find((recording) => recording.id === record.primaryRecordingId) ?? recordings[0] ?? null;
}

export function identityRecording(record: DiveRecord): Recording | null {
  const recordings = recordingsOf(record);
  const found = record.identityRecordingId === undefined
    ? recordings.find((recording) => recording.sourceKey === record.importKey)
    : recordings.find((recording) => recording.id === record.identityRecordingId);
  return found ?? null;
}

export function primaryProfile(record: DiveRecord): ProfileDocument | null {
  return primaryRecording(record)?.profile ?? record.profile ?? null;
}

/**
 * The record with its recordings replaced: `profile` follows the primary, and the identity recording is
 * kept when it is still there, else the one the record's own source delivered.
 */
export function setRecordings(record: DiveRecord, recordings: readonly Recording[], primaryId: string | undefined): DiveRecord {
  const { recordings: _list, primaryRecordingId: _primary, identityRecordingId: _identity, ...rest } = record;
  const unique = withUniqueIds(recordings);
  const primary = unique.find((recording) => recording.id === primaryId) ?? unique[0];
  if (!primary) return { ...rest, profile: null };
  const identity = unique.find((recording) => recording.id === record.identityRecordingId)
    ?? unique.find((recording) => recording.sourceKey === record.importKey);
  return {
    ...rest,
    recordings: unique,
    primaryRecordingId: primary.id,
    profile: primary.profile,
    ...(identity ? { identityRecordingId: identity.id } : {}),
  };
}
