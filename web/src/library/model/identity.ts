// Dive identity: the fixed figures by which two copies of one dive are recognised (start, local start,
// offset, mode, duration, depth, number, site name, profile shape), and the rules with their tolerances.

import { shapeFigures } from "./profile";
import { comparableText } from "./text";
import type { DiveIdentity, DiveRecord, ProfileDocument, ProfileShape } from "./types";

export const timeToleranceMs = 300_000;
export const timeZoneWindowMs = 50_400_000;
export const durationToleranceSeconds = 120;
export const bareDurationToleranceSeconds = 5;
export const depthToleranceM = 1;
export const bareDepthToleranceM = 0.1;
export const shortDiveSeconds = 900;
export const startExactnessMs = 1_000;
export const ascentStepTolerance = 2;
/** Shape tolerances: the larger of a floor and a share of the larger figure. */
export const shapeAreaTolerance = { floor: 0.2, share: 0.03 };
export const shapeVarianceTolerance = { floor: 0.5, share: 0.08 };

export const missingTimezoneWarning = "The source did not include a timezone; UTC was assumed.";

/** Trimmed, lower-cased, white space folded; null for no site or an empty name. */
export function siteNameKey(name: unknown): string | null {
  const key = typeof name === "string" ? comparableText(name) : "";
  return key === "" ? null : key;
}

/** Whether the source stated its UTC offset: as recorded, else judged from the provenance, else unknown. */
export function offsetKnown(record: DiveRecord): boolean | null {
  if (typeof record.sourceTimestampOffsetKnown === "boolean") return record.sourceTimestampOffsetKnown;
  const provenance = record.sidecar?.provenance;
  if (provenance?.warnings?.includes(missingTimezoneWarning)) return false;
  return provenance?.sourceFormat ? true : null;
}

type TimeFields = Pick<DiveIdentity, "startedAt" | "sourceStartedAtLocal" | "sourceTimestampOffsetKnown">;

/** The local wall-clock start to the second: the source's own, else the start as written. */
export function localStart(times: TimeFields): string {
  return (times.sourceStartedAtLocal ?? times.startedAt).slice(0, 19);
}

/** Milliseconds of a wall-clock text read as if it were UTC; NaN when it does not parse. */
const wallClockMs = (text: string): number => Date.parse(`${text}Z`);

/** The source's offset in minutes, when it stated one and gave its local start; null otherwise. */
export function offsetMinutes(times: TimeFields): number | null {
  if (times.sourceTimestampOffsetKnown !== true || times.sourceStartedAtLocal === undefined) return null;
  const minutes = (wallClockMs(times.sourceStartedAtLocal.slice(0, 19)) - Date.parse(times.startedAt)) / 60_000;
  return Number.isFinite(minutes) ? Math.round(minutes) : null;
}

export function localDiveDay(record: DiveRecord): string {
  return (record.sourceStartedAtLocal ?? record.sidecar.dive.startedAt).slice(0, 10);
}

/** The shape of a profile taken as it is, without the profile check; null for a profile it cannot measure. */
export function uncheckedShape(profile: ProfileDocument | null | undefined): ProfileShape | null {
  const columns = Array.isArray(profile?.columns) ? profile.columns : [];
  const samples = Array.isArray(profile?.samples) ? profile.samples : [];
  const time = columns.indexOf("elapsedSeconds");
  const depth = columns.indexOf("depthM");
  if (time < 0 || depth < 0 || samples.length < 2) return null;
  const value = (sample: unknown, column: number): number => {
    const cell = Array.isArray(sample) ? sample[column] : undefined;
    return typeof cell === "number" ? cell : Number.NaN;
  };
  const last = value(samples[samples.length - 1], time);
  if (!(last > 0)) return null;
  let area = 0;
  let squareArea = 0;
  let ascents = 0;
  for (let index = 1; index < samples.length; index += 1) {
    const dt = Math.max(0, value(samples[index], time) - value(samples[index - 1], time)) || 0;
    const d = value(samples[index], depth);
    const previous = value(samples[index - 1], depth);
    const mean = (d + previous) / 2 || 0;
    area += mean * dt;
    squareArea += mean * mean * dt;
    if (d < previous) ascents += 1;
  }
  return shapeFigures(area, squareArea, last, ascents, Array.isArray(profile?.events) ? profile.events.length : 0);
}

export interface IdentityFigures {
  durationSeconds: number;
  maxDepthM: number;
  profileShape: ProfileShape | null;
}

/** The identity computed from the record's own fields, with figures from a checked profile when given. */
export function computedIdentity(record: DiveRecord, figures?: IdentityFigures): DiveIdentity {
  const dive = record.sidecar.dive;
  return {
    version: 1,
    ...timeFields(record),
    mode: dive.mode,
    durationSeconds: figures?.durationSeconds ?? dive.durationSeconds,
    maxDepthM: figures?.maxDepthM ?? dive.maxDepthM,
    number: dive.number ?? null,
    siteName: siteNameKey(record.sidecar.site?.name),
    profileShape: figures ? figures.profileShape : uncheckedShape(record.profile),
  };
}

/** The identity frozen at import, or the one computed from the record. */
export function diveIdentity(record: DiveRecord): DiveIdentity {
  return record.sourceIdentity ?? computedIdentity(record);
}

export interface TimeComparison {
  withinTimeTolerance: boolean;
  timezoneCandidate: boolean;
  offsetRecovery: boolean;
}

const noMatch: TimeComparison = { withinTimeTolerance: false, timezoneCandidate: false, offsetRecovery: false };

/** The record's start as the time rules read it. */
export function timeFields(record: DiveRecord): TimeFields {
  return {
    startedAt: record.sidecar.dive.startedAt,
    ...(record.sourceStartedAtLocal === undefined ? {} : { sourceStartedAtLocal: record.sourceStartedAtLocal.slice(0, 19) }),
    sourceTimestampOffsetKnown: offsetKnown(record),
  };
}

/**
 * How far apart two starts are, in milliseconds: as instants, and as local wall-clock times (which still agree
 * when one source left out its offset and UTC was assumed). NaN where a start does not parse.
 */
export function startGaps(a: TimeFields, b: TimeFields): { utc: number; local: number } {
  return {
    utc: Math.abs(Date.parse(a.startedAt) - Date.parse(b.startedAt)),
    local: Math.abs(wallClockMs(localStart(a)) - wallClockMs(localStart(b))),
  };
}

export function compareDiveTimes(a: TimeFields, b: TimeFields): TimeComparison {
  if (localStart(a).slice(0, 10) !== localStart(b).slice(0, 10)) return noMatch;
  const offsetA = offsetMinutes(a);
  const offsetB = offsetMinutes(b);
  if (offsetA !== null && offsetB !== null && offsetA !== offsetB) return noMatch;
  const { utc, local } = startGaps(a, b);
  const knownA = a.sourceTimestampOffsetKnown;
  const knownB = b.sourceTimestampOffsetKnown;
  const timezoneCandidate = utc <= timeZoneWindowMs && knownA !== null && knownB !== null && knownA !== knownB;
  return {
    withinTimeTolerance: utc <= timeToleranceMs || local <= timeToleranceMs,
    timezoneCandidate,
    offsetRecovery: local <= timeToleranceMs && timezoneCandidate && (knownA === true || knownB === true),
  };
}

type Comparable = TimeFields & Pick<DiveIdentity, "durationSeconds" | "maxDepthM" | "mode" | "siteName">;

/** The first test of both rules: close in time, duration and depth, one mode, and no two different sites. */
function plausible(a: Comparable, b: Comparable, times: TimeComparison): boolean {
  return (times.withinTimeTolerance || times.timezoneCandidate) &&
    Math.abs(a.durationSeconds - b.durationSeconds) <= durationToleranceSeconds &&
    Math.abs(a.maxDepthM - b.maxDepthM) <= depthToleranceM &&
    a.mode === b.mode &&
    !(a.siteName !== null && b.siteName !== null && a.siteName !== b.siteName);
}

/** The quick plausibility rule on two records, from their own fields. */
export function sameDiveRecords(a: DiveRecord, b: DiveRecord): boolean {
  const identityA = computedIdentity(a);
  const identityB = computedIdentity(b);
  return plausible(identityA, identityB, compareDiveTimes(identityA, identityB));
}

const within = (a: number, b: number, tolerance: { floor: number; share: number }): boolean =>
  Math.abs(a - b) <= Math.max(tolerance.floor, tolerance.share * Math.max(a, b));

export function shapesMatch(a: ProfileShape, b: ProfileShape): boolean {
  return within(a.depthArea, b.depthArea, shapeAreaTolerance) && within(a.depthVariance, b.depthVariance, shapeVarianceTolerance);
}

/** The full rule on two identities. */
export function sameDiveIdentities(a: DiveIdentity, b: DiveIdentity): boolean {
  const times = compareDiveTimes(a, b);
  if (!plausible(a, b, times)) return false;
  const sameNumber = a.number !== null && b.number !== null && a.number === b.number;
  const differentNumbers = a.number !== null && b.number !== null && a.number !== b.number;
  if ((sameNumber && times.withinTimeTolerance) || (times.offsetRecovery && !differentNumbers)) return true;
  if (differentNumbers && times.timezoneCandidate) return false;
  const shapeA = a.profileShape;
  const shapeB = b.profileShape;
  if (!shapeA && !shapeB) {
    return a.siteName !== null && a.siteName === b.siteName &&
      Math.abs(a.durationSeconds - b.durationSeconds) <= bareDurationToleranceSeconds &&
      Math.abs(a.maxDepthM - b.maxDepthM) <= bareDepthToleranceM;
  }
  if (!shapeA || !shapeB) return !differentNumbers;
  const match = shapesMatch(shapeA, shapeB);
  if (match && times.withinTimeTolerance) {
    return shortDiveClauseHolds(a, b) ? Math.abs(shapeA.ascentChanges - shapeB.ascentChanges) <= ascentStepTolerance : true;
  }
  return match && times.timezoneCandidate && !differentNumbers;
}

/**
 * Two short unnumbered dives whose starts differ by more than a second on both clocks could be two dives of
 * one outing with the same shape; then their ascent steps must agree as well.
 */
function shortDiveClauseHolds(a: DiveIdentity, b: DiveIdentity): boolean {
  if (a.number !== null || b.number !== null) return false;
  if (Math.min(a.durationSeconds, b.durationSeconds) > shortDiveSeconds) return false;
  const utcApart = !(Math.abs(Date.parse(a.startedAt) - Date.parse(b.startedAt)) <= startExactnessMs);
  const localApart = a.sourceStartedAtLocal === undefined || b.sourceStartedAtLocal === undefined ||
    !(Math.abs(wallClockMs(a.sourceStartedAtLocal) - wallClockMs(b.sourceStartedAtLocal)) <= startExactnessMs);
  return utcApart && localApart;
}
