// Which new dives of an import may be another recording of a dive already in the plan: dives of one local
// day whose starts lie close, whose profiles agree, or whose summaries are alike. The diver decides; these
// rules only choose what to put in front of them.

import {
  type DiveRecord, localDiveDay, matchDiveProfiles, matchShortDiveProfiles, primaryProfile, primaryRecording,
  type ProfileMatch, recordingsOf,
} from "../library/model";

export interface ImportMatch {
  incoming: DiveRecord;
  other: DiveRecord;
  profileMatch?: ProfileMatch;
  /** The recording inside `other` that a short recording matched. */
  otherRecordingId?: string;
}

const minute = 60_000;
// The first 19 characters of the local start, read as UTC.
const wallClockMs = (record: DiveRecord): number => Date.parse(`${(record.sourceStartedAtLocal ?? record.sidecar.dive.startedAt).slice(0, 19)}Z`);
const absoluteMs = (record: DiveRecord): number => Date.parse(record.sidecar.dive.startedAt);

/** Distance of a moment from a span; 0 inside it, NaN when either does not parse. */
function distanceFromSpan(at: number, start: number, seconds: number): number {
  const end = start + seconds * 1000;
  return at < start ? start - at : at > end ? at - end : 0;
}

/** The smaller of two distances, ignoring one that could not be measured. */
const smaller = (a: number, b: number): number => (Number.isNaN(a) ? b : Number.isNaN(b) ? a : Math.min(a, b));

const fromDevice = (record: DiveRecord): boolean => recordingsOf(record).some((recording) => recording.source === "device");

/** The best short recording kept inside `other` that the incoming profile matches, by mean depth difference. */
function shortRecordingMatch(incoming: DiveRecord, other: DiveRecord): { match: ProfileMatch; recordingId: string } | null {
  const primaryId = primaryRecording(other)?.id;
  const profile = primaryProfile(incoming);
  let best: { match: ProfileMatch; recordingId: string } | null = null;
  for (const recording of recordingsOf(other)) {
    if (recording.source !== "device" || recording.id === primaryId) continue;
    const match = matchShortDiveProfiles(profile, recording.profile);
    if (match && (!best || match.meanDepthDifferenceM < best.match.meanDepthDifferenceM)) best = { match, recordingId: recording.id };
  }
  return best;
}

/** Two summaries alike enough to be one dive recorded twice. */
function similarSummaries(r: DiveRecord, o: DiveRecord, s: number): boolean {
  const a = r.sidecar.dive;
  const b = o.sidecar.dive;
  const longer = Math.max(a.durationSeconds, b.durationSeconds);
  return primaryProfile(r) !== null && primaryProfile(o) !== null && s <= 15 * minute &&
    Math.abs(a.maxDepthM - b.maxDepthM) <= 1 &&
    Math.abs(a.durationSeconds - b.durationSeconds) <= Math.min(600, Math.max(120, 0.2 * longer));
}

/** Whether `other` may be the dive that the new record `incoming` recorded, and how it matched. */
export function possibleMatch(incoming: DiveRecord, other: DiveRecord): ImportMatch | null {
  const a = Math.abs(absoluteMs(incoming) - absoluteMs(other));
  const w = Math.abs(wallClockMs(incoming) - wallClockMs(other));
  const s = smaller(a, w);
  const device = fromDevice(incoming);
  const sameMode = incoming.sidecar.dive.mode === other.sidecar.dive.mode;
  let profileMatch: ProfileMatch | null = null;
  let otherRecordingId: string | undefined;
  if (device && sameMode && s <= 30 * minute) profileMatch = matchDiveProfiles(primaryProfile(incoming), primaryProfile(other));
  if (!profileMatch && device && recordingsOf(other).length > 1) {
    const seconds = other.sidecar.dive.durationSeconds;
    const near = smaller(distanceFromSpan(absoluteMs(incoming), absoluteMs(other), seconds),
      distanceFromSpan(wallClockMs(incoming), wallClockMs(other), seconds));
    const short = near <= 15 * minute ? shortRecordingMatch(incoming, other) : null;
    if (short) [profileMatch, otherRecordingId] = [short.match, short.recordingId];
  }
  const similar = device && sameMode && similarSummaries(incoming, other, s);
  if (!profileMatch && !(sameMode && (a <= 5 * minute || similar))) return null;
  return {
    incoming, other, ...(profileMatch ? { profileMatch } : {}), ...(otherRecordingId === undefined ? {} : { otherRecordingId }),
  };
}

/**
 * Every possible match of a new record with another record of its local day, each pair once: a pair of two
 * new records is offered from the one that comes first.
 */
export function findMatches(records: readonly DiveRecord[], newIds: ReadonlySet<string>): ImportMatch[] {
  const days = new Map<string, DiveRecord[]>();
  for (const record of records) {
    const day = localDiveDay(record);
    const list = days.get(day);
    if (list) list.push(record);
    else days.set(day, [record]);
  }
  const matches: ImportMatch[] = [];
  for (const list of days.values()) {
    list.forEach((incoming, at) => {
      if (!newIds.has(incoming.id)) return;
      list.forEach((other, otherAt) => {
        if (otherAt === at || (newIds.has(other.id) && otherAt < at)) return;
        const match = possibleMatch(incoming, other);
        if (match) matches.push(match);
      });
    });
  }
  return matches;
}
