// The merge planner of "Edit selected dives": 2 to 30 consecutive logs of one dive joined into one record with
// a continuous timeline. Gaps between the logs are shown at the surface, each join is marked by bookmarks,
// every original recording is retained and the merged profile becomes the primary one.

import { absorbAll } from "../library/model/absorb";
import { offsetKnown } from "../library/model/identity";
import { checkProfile } from "../library/model/profile";
import { freeId, primaryProfile, recordingsOf, setRecordings } from "../library/model/recordings";
import { hasStory, isSynced } from "../library/model/retention";
import type { DiveRecord, ProfileDocument, ProfileEvent, SampleValue } from "../library/model/types";
import { unionAnnotations } from "../library/model/combine";

const maxSpanSeconds = 172_800;
const maxColumns = 41;
const maxSamples = 100_000;
const maxEvents = 10_000;
const maxNoteCharacters = 100_000;

export interface MergePlan {
  record: DiveRecord;
  description: string;
  retained: DiveRecord;
}

const refuse = (sentence: string): never => {
  throw new Error(sentence);
};

const startMs = (record: DiveRecord) => Date.parse(record.sidecar.dive.startedAt);

/** The log as the refusal of an overlap names it. */
const named = (record: DiveRecord) =>
  record.sidecar.dive.number !== undefined ? `Dive #${record.sidecar.dive.number}` : `“${record.sidecar.title}”`;

/** The local clock time of an instant in the log's zone, and the zone, as the overlap refusal shows them. */
function clock(record: DiveRecord, ms: number): [string, string] {
  const local = record.sourceStartedAtLocal ? Date.parse(`${record.sourceStartedAtLocal.slice(0, 19)}Z`) : startMs(record);
  const offsetMinutes = Math.round((local - startMs(record)) / 60_000);
  const shifted = new Date(ms + offsetMinutes * 60_000).toISOString().slice(0, 19).replace("T", " ");
  const sign = offsetMinutes < 0 ? "-" : "+";
  const hours = String(Math.floor(Math.abs(offsetMinutes) / 60)).padStart(2, "0");
  const minutes = String(Math.abs(offsetMinutes) % 60).padStart(2, "0");
  return [shifted, `UTC${sign}${hours}:${minutes}`];
}

interface Log {
  record: DiveRecord;
  profile: ProfileDocument;
  start: number; // ms
  end: number; // ms
}

function logsInOrder(records: readonly DiveRecord[]): Log[] {
  const ids = new Set(records.map((record) => record.id));
  const seen = new Set<string>();
  for (const record of records) {
    for (const id of record.absorbedRecordIds ?? []) {
      if (ids.has(id) || seen.has(id)) refuse("These logs already share an absorbed source. Resolve them before merging.");
    }
    for (const id of record.absorbedRecordIds ?? []) seen.add(id);
  }
  const ordered = [...records].sort((a, b) => startMs(a) - startMs(b));
  if (ordered.filter(hasStory).length > 1) refuse("These logs have separate stories. Keep them separate.");
  if (new Set(ordered.filter((record) => record.trip != null).map((record) => JSON.stringify(record.trip))).size > 1) {
    refuse("These logs have different trip assignments. Resolve them before merging.");
  }
  if (new Set(ordered.map((record) => record.sidecar.dive.mode)).size > 1) refuse("These logs use different dive modes. Keep them separate.");
  if (ordered.some((record) => offsetKnown(record) !== true)) refuse("Set the recorded time and timezone of each log before merging.");
  return ordered.map((record) => {
    const profile = primaryProfile(record) ?? refuse(`“${record.sidecar.title}” has no depth profile. Restore its recording before merging.`);
    const start = startMs(record);
    if (!Number.isFinite(start)) refuse("Correct the recorded start times before merging.");
    if (record.sidecar.summaryCorrections !== undefined && Object.keys(record.sidecar.summaryCorrections).length > 0) {
      refuse("These logs have corrected measurements. Restore recorded measurements before merging, or keep the corrected logs separate.");
    }
    const time = profile.columns.indexOf("elapsedSeconds");
    const last = profile.samples.at(-1)?.[time] ?? 0;
    return { record, profile, start, end: start + (last ?? 0) * 1000 };
  });
}

function checkGaps(logs: readonly Log[]): number {
  let surface = 0;
  for (let n = 1; n < logs.length; n += 1) {
    const previous = logs[n - 1]!;
    const next = logs[n]!;
    const gap = (next.start - previous.end) / 1000;
    if (gap < 0) {
      const [ends, endZone] = clock(previous.record, previous.end);
      const [starts, startZone] = clock(next.record, next.start);
      refuse(`${named(previous.record)} ends at ${ends} (${endZone}); ${named(next.record)} starts at ${starts} (${startZone}). ` +
        `The profiles overlap by ${Math.round(-gap)} seconds. Check their recorded times; use Combine for alternate recordings of the same dive.`);
    }
    surface += gap;
  }
  return surface;
}

/** The merged samples and events: each log shifted by its offset, gaps at the surface, bookmarks at each join. */
function mergedProfile(logs: readonly Log[]): ProfileDocument {
  const columns = [...new Set(logs.flatMap((log) => log.profile.columns))];
  const time = columns.indexOf("elapsedSeconds");
  const depth = columns.indexOf("depthM");
  const gaps = logs.length - 1;
  const sampleCount = logs.reduce((sum, log) => sum + log.profile.samples.length, 0) + 2 * gaps;
  const eventCount = logs.reduce((sum, log) => sum + (log.profile.events?.length ?? 0), 0) + 2 * gaps;
  if (columns.length > maxColumns || sampleCount > maxSamples || eventCount > maxEvents) {
    refuse("These profiles are too large to merge without losing measurements.");
  }
  const first = logs[0]!.start;
  const samples: SampleValue[][] = [];
  const events: ProfileEvent[] = [];
  const surfaceRow = (seconds: number) => columns.map((_, n) => (n === time ? seconds : n === depth ? 0 : null));
  logs.forEach((log, n) => {
    const offset = (log.start - first) / 1000;
    if (n > 0) {
      const previousEnd = (logs[n - 1]!.end - first) / 1000;
      if (offset === previousEnd) {
        samples.pop();
        events.push({ atSeconds: offset, type: "bookmark" });
      } else {
        const e = Math.min(1, (offset - previousEnd) / 3);
        samples.push(surfaceRow(previousEnd + e), surfaceRow(offset - e));
        events.push({ atSeconds: previousEnd, type: "bookmark" }, { atSeconds: offset, type: "bookmark" });
      }
    }
    const at = columns.map((column) => log.profile.columns.indexOf(column));
    // Up to 100,000 rows: plain loops, one new row each.
    for (const sample of log.profile.samples) {
      const row: SampleValue[] = [];
      for (let column = 0; column < at.length; column += 1) {
        const index = at[column]!;
        row.push(index < 0 ? null : column === time ? (sample[index] as number) + offset : sample[index]!);
      }
      samples.push(row);
    }
    for (const event of log.profile.events ?? []) events.push({ ...event, atSeconds: event.atSeconds + offset });
  });
  events.sort((a, b) => a.atSeconds - b.atSeconds);
  return { schemaVersion: 1, columns, samples, events };
}

export function planMerge(records: readonly DiveRecord[]): MergePlan {
  if (records.length < 2 || records.length > 30 || new Set(records.map((record) => record.id)).size !== records.length) {
    refuse("Choose between 2 and 30 distinct logs to merge.");
  }
  const logs = logsInOrder(records);
  const surface = checkGaps(logs);
  const span = (logs.at(-1)!.end - logs[0]!.start) / 1000;
  if (span > maxSpanSeconds) refuse("A merged dive must fit within 48 hours.");
  const ordered = logs.map((log) => log.record);
  const retained = ordered.find(hasStory) ?? ordered.find(isSynced) ?? ordered[0]!;
  const profile = mergedProfile(logs);

  let record = absorbAll(retained, ordered.filter((log) => log !== retained));
  const keys = new Set(recordingsOf(record).map((recording) => recording.sourceKey));
  for (const log of ordered) {
    if (!recordingsOf(log).some((own) => keys.has(own.sourceKey))) {
      refuse("The primary recording could not be retained. Restore its recording before merging.");
    }
  }
  const recordings = recordingsOf(record);
  if (recordings.length > 31) refuse("The merged log would exceed 32 retained recordings.");
  const taken = new Set(recordings.map((recording) => recording.id));
  const id = taken.has("merged-profile") ? freeId("merged-profile", 160, "-", taken) : "merged-profile";
  const merged = { id, sourceKey: `merged-segments:${retained.id}:${id}`, source: "file" as const, importedAt: retained.importedAt ?? "", profile };
  record = setRecordings(record, [...recordings, merged], id);

  const absorbed = [...new Set(ordered.flatMap((log) => [log.id, ...(log.absorbedRecordIds ?? [])]))].filter((entry) => entry !== retained.id);
  if (absorbed.length > 100) refuse("A merged dive can retain at most 100 source entries.");
  const annotations = unionAnnotations(ordered);
  const description = `${ordered.length} logs · ${Math.floor(span / 60)} min elapsed · ${Math.floor(surface / 60)} min between recordings. ` +
    "Unrecorded intervals are shown at the surface; original recordings are retained.";
  const note = [retained.note, `Merged dive: ${description}`].filter((part) => part !== undefined && part !== "").join("\n\n");
  if (note.length > maxNoteCharacters) refuse("The merged notes exceed the dive storage limit. Shorten the notes before merging.");

  const { summary } = checkProfile(profile, new Set(record.sidecar.cylinders.map((cylinder) => cylinder.id)));
  const { recordedSummary: _recorded, summaryCorrections: _corrections, ...sidecar } = record.sidecar;
  const first = ordered[0]!;
  record = {
    ...record,
    sourceStartedAtLocal: first.sourceStartedAtLocal,
    sourceTimestampOffsetKnown: first.sourceTimestampOffsetKnown,
    note,
    absorbedRecordIds: absorbed,
    ...(annotations ? { annotations } : {}),
    trip: retained.trip ?? ordered.find((log) => log.trip != null)?.trip,
    manualFields: [...new Set([...(record.manualFields ?? []), "startedAt", "durationSeconds", "maxDepthM", "meanDepthM",
      "waterTemperatureC", "note", "tags", "buddies"])] as DiveRecord["manualFields"],
    sidecar: {
      ...sidecar,
      dive: {
        ...sidecar.dive,
        startedAt: first.sidecar.dive.startedAt,
        durationSeconds: Math.max(1, Math.round(span)),
        maxDepthM: summary.maxDepthM,
        meanDepthM: summary.meanDepthM,
        // Without temperatures in the merged profile, a water temperature the diver entered stays.
        ...(summary.minTemperatureC != null && summary.maxTemperatureC != null
          ? { waterTemperatureC: { min: summary.minTemperatureC, max: summary.maxTemperatureC } } : {}),
      },
    },
  };
  if (record.trip === undefined) delete record.trip;
  return { record, description, retained };
}
