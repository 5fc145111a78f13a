// The record rule of the file import: one dive record per dive a format reader gave, named by the file's
// digest and the dive's entry in the file, so that importing the same file again gives the same keys.

import type { Buddy, DiveDocument, DiveRecord, ProfileDocument, Recording } from "../library/model";

/** One dive as a format reader gives it, before it becomes a record. */
export interface FileDive {
  sourceIndex: number;
  logbookNumber?: number;
  sourceStartedAtLocal?: string;
  sourceTimestampOffsetKnown?: boolean;
  explicitGasCylinderIds?: string[];
  profile: ProfileDocument | null;
  note?: string;
  buddies?: Buddy[];
  sidecar: DiveDocument;
}

/** Stands in for the digest in a reader's provenance until the whole file has been read. */
export const pendingDigest = "0".repeat(64);

export function fileRecord(dive: FileDive, digest: string, fileName: string, importedAt: string): DiveRecord {
  const importKey = `${digest}:${dive.sourceIndex}`;
  const short = `${digest.slice(0, 20)}-${dive.sourceIndex}`;
  const provenance = dive.sidecar.provenance;
  const sidecar: DiveDocument = provenance ? { ...dive.sidecar, provenance: { ...provenance, fileSha256: digest } } : dive.sidecar;
  const recording: Recording | null = dive.profile
    ? { id: `file-${short}`, sourceKey: importKey, source: "file", importedAt, profile: dive.profile }
    : null;
  const record: DiveRecord = {
    id: short,
    importKey,
    sourceFileName: fileName,
    importedAt,
    importedLogbookNumber: dive.logbookNumber,
    sourceStartedAtLocal: dive.sourceStartedAtLocal || undefined,
    sourceTimestampOffsetKnown: dive.sourceTimestampOffsetKnown,
    explicitGasCylinderIds: dive.explicitGasCylinderIds,
    sidecar,
    recordings: recording ? [recording] : undefined,
    primaryRecordingId: recording?.id,
    profile: dive.profile,
    mediaCount: 0,
    storyStatus: "none",
    annotations: dive.buddies ? { tags: [], buddies: dive.buddies } : undefined,
    note: dive.note || undefined,
  };
  // Absent fields are left out, not written as undefined, so the record's keys are exactly the ones it has.
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined)) as unknown as DiveRecord;
}
