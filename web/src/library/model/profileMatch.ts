// Whether two depth profiles are one dive recorded twice (two computers on one dive, or a computer and a log
// file), even when their clocks differ by up to two minutes: the underwater parts are resampled, compared
// at every clock offset tried, and the best alignment that agrees closely enough is reported.

import type { ProfileDocument } from "./types";

export interface MatchMode {
  minimumSpanSeconds: number;
  minimumSamples: number;
  maxDepthDifferenceM: number;
  offsetLimitSeconds: number;
  minimumOverlapShare: number;
  agreementBandM: number;
  maxRmsDifferenceM: number;
  minimumCorrelation: number;
  minimumVariance: number;
  minimumShareWithinBand: number;
}

export const profileMatchModes: Readonly<Record<"normal" | "short", MatchMode>> = {
  normal: {
    minimumSpanSeconds: 300, minimumSamples: 30, maxDepthDifferenceM: 2.5, offsetLimitSeconds: 120, minimumOverlapShare: 0.9,
    agreementBandM: 2.5, maxRmsDifferenceM: 1.25, minimumCorrelation: 0.97, minimumVariance: 4, minimumShareWithinBand: 0.95,
  },
  short: {
    minimumSpanSeconds: 120, minimumSamples: 12, maxDepthDifferenceM: 1, offsetLimitSeconds: 20, minimumOverlapShare: 0.95,
    agreementBandM: 1, maxRmsDifferenceM: 0.5, minimumCorrelation: 0.99, minimumVariance: 4, minimumShareWithinBand: 0.95,
  },
};

export const surfaceDepthM = 1.5;
export const maxSampleGapSeconds = 60;
export const maxTraceIntervals = 600;
export const offsetStepSeconds = 5;
export const longestShortDiveSeconds = 300;

export interface UnderwaterTrace {
  values: number[];
  span: number;
  step: number;
  surface: number;
  max: number;
}

export interface ProfileMatch {
  overlapSeconds: number;
  meanDepthDifferenceM: number;
  incomingSurfaceSeconds: number;
  otherSurfaceSeconds: number;
}

const usable = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value) && value >= 0;

/** Times and depths of the profile, or null when any sample is unusable or the times do not rise steadily. */
function timesAndDepths(profile: ProfileDocument): { times: number[]; depths: number[] } | null {
  const time = profile.columns.indexOf("elapsedSeconds");
  const depth = profile.columns.indexOf("depthM");
  if (time < 0 || depth < 0) return null;
  const times: number[] = [];
  const depths: number[] = [];
  for (const sample of profile.samples) {
    const t = Array.isArray(sample) ? sample[time] : undefined;
    const d = Array.isArray(sample) ? sample[depth] : undefined;
    if (!usable(t) || !usable(d)) return null;
    const previous = times[times.length - 1];
    if (previous !== undefined && (t <= previous || t - previous > maxSampleGapSeconds)) return null;
    times.push(t);
    depths.push(d);
  }
  return { times, depths };
}

export function underwaterTrace(profile: ProfileDocument | null | undefined, mode: MatchMode = profileMatchModes.normal): UnderwaterTrace | null {
  if (!profile || !Array.isArray(profile.columns) || !Array.isArray(profile.samples)) return null;
  if (profile.samples.length < mode.minimumSamples) return null;
  const table = timesAndDepths(profile);
  if (!table) return null;
  const { times, depths } = table;
  const first = depths.findIndex((depth) => depth > surfaceDepthM);
  const last = depths.findLastIndex((depth) => depth > surfaceDepthM);
  if (first < 0 || times[last]! <= times[first]!) return null;
  const start = times[first]!;
  const span = times[last]! - start;
  if (span < mode.minimumSpanSeconds) return null;
  const intervals = Math.min(maxTraceIntervals, Math.floor(span / 5));
  const step = span / intervals;
  const values: number[] = [];
  let j = first;
  for (let k = 0; k <= intervals; k += 1) {
    // Times relative to the first underwater sample, so that a copy with every time shifted resamples identically.
    const t = k * step;
    while (j < last - 1 && times[j + 1]! - start <= t) j += 1;
    values.push(interpolate(times[j]! - start, depths[j]!, times[j + 1]! - start, depths[j + 1]!, t));
  }
  const surface = (start - times[0]!) + (times[times.length - 1]! - times[last]!);
  return { values, span, step, surface, max: Math.max(...values) };
}

function interpolate(t0: number, v0: number, t1: number, v1: number, t: number): number {
  return v0 + ((v1 - v0) * (t - t0)) / (t1 - t0);
}

/** The trace's depth t seconds after its start, extrapolated beyond either end. */
function depthAt(trace: UnderwaterTrace, t: number): number {
  const { values, step } = trace;
  const i = Math.min(values.length - 2, Math.max(0, Math.floor(t / step)));
  return interpolate(i * step, values[i]!, (i + 1) * step, values[i + 1]!, t);
}

function compareAt(a: UnderwaterTrace, b: UnderwaterTrace, d: number, mode: MatchMode): { overlap: number; rms: number } | null {
  const from = Math.max(0, -d);
  const to = Math.min(a.span, b.span - d);
  const overlap = to - from;
  if (overlap < mode.minimumSpanSeconds || overlap < mode.minimumOverlapShare * Math.max(a.span, b.span)) return null;
  const step = Math.max(5, a.step, b.step);
  let count = 0;
  let sumA = 0;
  let sumB = 0;
  let squaresA = 0;
  let squaresB = 0;
  let products = 0;
  let squaredDifferences = 0;
  let withinBand = 0;
  for (let k = 0; from + k * step <= to; k += 1) {
    const t = from + k * step;
    const depthA = depthAt(a, t);
    const depthB = depthAt(b, t + d);
    count += 1;
    sumA += depthA;
    sumB += depthB;
    squaresA += depthA * depthA;
    squaresB += depthB * depthB;
    products += depthA * depthB;
    squaredDifferences += (depthA - depthB) ** 2;
    if (Math.abs(depthA - depthB) <= mode.agreementBandM) withinBand += 1;
  }
  const meanA = sumA / count;
  const meanB = sumB / count;
  const varianceA = squaresA / count - meanA * meanA;
  const varianceB = squaresB / count - meanB * meanB;
  const rms = Math.sqrt(squaredDifferences / count);
  const correlation = (products / count - meanA * meanB) / Math.sqrt(varianceA * varianceB);
  const qualifies = varianceA >= mode.minimumVariance && varianceB >= mode.minimumVariance &&
    withinBand >= mode.minimumShareWithinBand * count && rms <= mode.maxRmsDifferenceM && correlation >= mode.minimumCorrelation;
  return qualifies ? { overlap, rms } : null;
}

function matchProfiles(incoming: ProfileDocument | null | undefined, other: ProfileDocument | null | undefined, mode: MatchMode): ProfileMatch | null {
  const a = underwaterTrace(incoming, mode);
  const b = underwaterTrace(other, mode);
  if (!a || !b || Math.abs(a.max - b.max) > mode.maxDepthDifferenceM) return null;
  let best: { overlap: number; rms: number } | null = null;
  // The other profile's time is the incoming time plus d.
  for (let d = -mode.offsetLimitSeconds; d <= mode.offsetLimitSeconds; d += offsetStepSeconds) {
    const result = compareAt(a, b, d, mode);
    if (result && (!best || result.rms < best.rms)) best = result;
  }
  return best && {
    overlapSeconds: Math.round(best.overlap),
    meanDepthDifferenceM: best.rms,
    incomingSurfaceSeconds: Math.round(a.surface),
    otherSurfaceSeconds: Math.round(b.surface),
  };
}

export function matchDiveProfiles(incoming: ProfileDocument | null | undefined, other: ProfileDocument | null | undefined): ProfileMatch | null {
  return matchProfiles(incoming, other, profileMatchModes.normal);
}

/** Seconds of the last sample; a profile without samples, or without a table at all, has no known end. */
function lastSampleSeconds(profile: ProfileDocument): number {
  if (!Array.isArray(profile.columns) || !Array.isArray(profile.samples)) return Infinity;
  const time = profile.columns.indexOf("elapsedSeconds");
  const last = profile.samples[profile.samples.length - 1];
  const seconds = Array.isArray(last) && time >= 0 ? last[time] : undefined;
  return typeof seconds === "number" ? seconds : Infinity;
}

export function matchShortDiveProfiles(incoming: ProfileDocument | null | undefined, other: ProfileDocument | null | undefined): ProfileMatch | null {
  if (!incoming || !other) return null;
  if (lastSampleSeconds(incoming) > longestShortDiveSeconds || lastSampleSeconds(other) > longestShortDiveSeconds) return null;
  return matchProfiles(incoming, other, profileMatchModes.short);
}
