// Folding one dive record into another that is kept: its cylinders, recordings, gear and notes join the kept
// record, which then retains every original recording; and the join of a fresh import into the combined log
// that already lists it as absorbed.

import { canonicalJson } from "./canonical";
import { maxCylinders, remapProfileCylinders } from "./cylinderPairing";
import { mergeBuddies, mergeGear } from "./mergeParts";
import { unionNotes } from "./notes";
import { checkProfile } from "./profile";
import { freeId, maxRecordings, primaryRecording, recordingsOf, setRecordings } from "./recordings";
import { isSynced } from "./retention";
import { checkRetainedRecordings } from "./retainedRecordings";
import type { Cylinder, DiveRecord, ProfileDocument, Recording } from "./types";
import { valuesEqual } from "./valuesEqual";

export const tooManyCylindersMessage = "The combined dive would have too many cylinders.";
export const tooManyRecordingsMessage = "The combined dive would have too many recordings.";
export const joinRefusedMessage = "This imported dive needs review before joining the combined log.";

export interface Absorbed {
  record: DiveRecord;
  /** The absorbed record's recording ids to the ids they have in the kept record. */
  recordingMap: Map<string, string>;
}

const withoutId = ({ id: _id, ...fields }: Cylinder) => fields;

/** Cylinder ids are ids of at most 64 characters; the prefix takes its room from the end of the id. */
function importedCylinderId(id: string, taken: ReadonlySet<string>): string {
  for (let n = 2; ; n += 1) {
    const prefix = `import-${n}-`;
    const candidate = `${prefix}${id.slice(0, 64 - prefix.length)}`;
    if (!taken.has(candidate)) return candidate;
  }
}

function absorbCylinders(kept: readonly Cylinder[], other: readonly Cylinder[]): { cylinders: Cylinder[]; map: Map<string, string> } {
  const cylinders = [...kept];
  const used = new Set<number>();
  const map = new Map<string, string>();
  for (const cylinder of other) {
    const index = cylinders.findIndex((candidate, n) => !used.has(n) && valuesEqual(withoutId(candidate), withoutId(cylinder)));
    if (index >= 0) {
      used.add(index);
      map.set(cylinder.id, cylinders[index]!.id);
      continue;
    }
    if (cylinders.length >= maxCylinders) throw new Error(tooManyCylindersMessage);
    const taken = new Set(cylinders.map((entry) => entry.id));
    const id = taken.has(cylinder.id) ? importedCylinderId(cylinder.id, taken) : cylinder.id;
    used.add(cylinders.length);
    cylinders.push({ ...cylinder, id });
    map.set(cylinder.id, id);
  }
  return { cylinders, map };
}

/** Equal values, or equal once both are in canonical form (column order, normalised numbers). */
function sameProfile(a: ProfileDocument | null, b: ProfileDocument | null, cylinderIds: ReadonlySet<string>): boolean {
  if (valuesEqual(a, b)) return true;
  if (a == null || b == null) return false;
  return canonicalJson(checkProfile(a, cylinderIds).profile) === canonicalJson(checkProfile(b, cylinderIds).profile);
}

const sameRecording = (a: Recording, b: Recording, cylinderIds: ReadonlySet<string>): boolean =>
  a.sourceKey === b.sourceKey && valuesEqual(a.device, b.device) && sameProfile(a.profile, b.profile, cylinderIds);

export function absorbDive(kept: DiveRecord, other: DiveRecord): Absorbed {
  const { cylinders, map: cylinderMap } = absorbCylinders(kept.sidecar.cylinders, other.sidecar.cylinders);
  const cylinderIds = new Set(cylinders.map((cylinder) => cylinder.id));
  const recordings = recordingsOf(kept);
  const recordingMap = new Map<string, string>();
  for (const recording of recordingsOf(other)) {
    const renamed = { ...recording, profile: remapProfileCylinders(recording.profile, cylinderMap) };
    const found = recordings.find((candidate) => sameRecording(candidate, renamed, cylinderIds));
    if (found) {
      recordingMap.set(recording.id, found.id);
      continue;
    }
    if (recordings.length >= maxRecordings) throw new Error(tooManyRecordingsMessage);
    const taken = new Set(recordings.map((entry) => entry.id));
    const id = taken.has(recording.id) ? freeId(recording.id, 140, ":import-", taken) : recording.id;
    recordings.push({ ...renamed, id });
    recordingMap.set(recording.id, id);
  }
  const note = unionNotes(kept.note, other.note) ?? kept.note;
  const record: DiveRecord = {
    ...kept,
    sidecar: { ...kept.sidecar, cylinders, gear: mergeGear(kept.sidecar.gear, other.sidecar.gear) },
    ...(note === undefined ? {} : { note }),
    ...(kept.sync ? { sync: { ...kept.sync, dirty: true } } : {}),
  };
  return { record: setRecordings(record, recordings, primaryRecording(kept)?.id), recordingMap };
}

export function absorbAll(record: DiveRecord, others: readonly DiveRecord[]): DiveRecord {
  const result = others.reduce((kept, other) => absorbDive(kept, other).record, record);
  checkRetainedRecordings(result);
  return result;
}

/** A fresh import joins the combined log only when nothing about it could be lost or conflict unseen. */
function mayJoin(combined: DiveRecord, imported: DiveRecord, listedId: string): boolean {
  const manual = imported.manualFields ?? [];
  const onlyNumber = manual.length === 1 && manual[0] === "number";
  if (!(combined.absorbedRecordIds ?? []).includes(listedId)) return false;
  if (isSynced(imported) && imported.sync?.siteId !== combined.sync?.siteId) return false;
  if (isSynced(imported) && imported.sync?.dirty === true && !onlyNumber) return false;
  return manual.every((field) => field === "number");
}

export function joinCombinedLog(combined: DiveRecord, imported: DiveRecord, listedId: string = imported.id): DiveRecord {
  if (!mayJoin(combined, imported, listedId)) throw new Error(joinRefusedMessage);
  const { annotations: _annotations, ...rest } = combined;
  const annotations = mergeBuddies(combined, imported);
  return absorbDive({ ...rest, ...(annotations === undefined ? {} : { annotations }) }, imported).record;
}
