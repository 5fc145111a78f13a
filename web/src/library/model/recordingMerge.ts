// How the recordings of a re-imported dive join the stored ones: fused into one when both come from the
// same kind of file, or kept side by side when they are independent recordings of the dive.

import { canonicalJson } from "./canonical";
import { pressureCylinder } from "./channels";
import { startGaps, timeFields } from "./identity";
import { primaryProfile, recordingsOf } from "./recordings";
import type { DiveRecord, ProfileDocument, Recording } from "./types";
import { valuesEqual } from "./valuesEqual";

/** Depths beyond any recreational profile: such a recording is kept apart rather than fused. */
export const independentDepthM = 350;
export const pressureCompleteExporter = "desktop-pressure-v2";

export interface RecordingMerge {
  independent: boolean;
  recordings: Recording[];
  primaryId: string | undefined;
}

function deeperThan(profile: ProfileDocument | null | undefined, limit: number): boolean {
  if (!profile) return false;
  const depth = profile.columns.indexOf("depthM");
  return depth >= 0 && profile.samples.some((sample) => (sample[depth] ?? 0) > limit);
}

/** The profile's usual time between samples: the median of its rising steps, 0 with fewer than two timed samples. */
export function sampleIntervalSeconds(profile: ProfileDocument): number {
  const time = profile.columns.indexOf("elapsedSeconds");
  const steps: number[] = [];
  let previous: number | undefined;
  for (const sample of profile.samples) {
    const at = time >= 0 ? sample[time] : undefined;
    if (typeof at !== "number") continue;
    if (previous !== undefined && at > previous) steps.push(at - previous);
    previous = at;
  }
  steps.sort((a, b) => a - b);
  return steps[Math.floor(steps.length / 2)] ?? 0;
}

/**
 * Whether the two primary profiles count their seconds from the same moment, within one sample interval of the
 * coarser one. Fusing joins samples by their elapsed seconds, so two clocks further apart than that would
 * interleave two depth curves shifted against each other.
 */
export function startsAgree(existing: DiveRecord, incoming: DiveRecord): boolean {
  const stored = primaryProfile(existing);
  const arriving = primaryProfile(incoming);
  if (!stored || !arriving) return true;
  const interval = Math.max(sampleIntervalSeconds(stored), sampleIntervalSeconds(arriving));
  const { utc, local } = startGaps(timeFields(existing), timeFields(incoming));
  return Math.min(utc, local) <= interval * 1000;
}

/** Whether the two dives' recordings must stay side by side instead of being fused into one. */
export function isIndependentMerge(existing: DiveRecord, incoming: DiveRecord, incomingRecordings: readonly Recording[]): boolean {
  const stored = recordingsOf(existing);
  const all = [...stored, ...incomingRecordings];
  return existing.sidecar.recordedSummary !== undefined || incoming.sidecar.recordedSummary !== undefined ||
    new Set(stored.map((recording) => recording.sourceKey)).size > 1 ||
    all.some((recording) => recording.source === "device") ||
    [...all.map((recording) => recording.profile), existing.profile, incoming.profile].some((profile) => deeperThan(profile, independentDepthM)) ||
    !startsAgree(existing, incoming);
}

/**
 * The recordings after the merge. `fused` is the fused primary profile; `incomingRecordings` already carry
 * the merged cylinder ids.
 */
export function mergeRecordings(
  existing: DiveRecord, incoming: DiveRecord, incomingRecordings: readonly Recording[], fused: ProfileDocument | null,
): RecordingMerge {
  const stored = recordingsOf(existing);
  const independent = isIndependentMerge(existing, incoming, incomingRecordings);
  if (!independent) {
    const first = stored[0] ?? incomingRecordings[0];
    const recordings = first && fused ? [{ ...first, profile: fused }] : [];
    return { independent, recordings, primaryId: recordings[0]?.id };
  }
  const recordings = [...stored];
  const pressureExport = incoming.sidecar.provenance?.exporter?.version === pressureCompleteExporter;
  for (const recording of incomingRecordings) {
    const index = recordings.findIndex((entry) => entry.sourceKey === recording.sourceKey);
    const known = recordings[index];
    if (!known) recordings.push(recording);
    else if (!known.profile) recordings[index] = { ...known, profile: recording.profile };
    else if (recording.profile) {
      const replace = recording.source === "device" && pressureExport && isPressureComplete(known.profile, recording.profile);
      const profile = replace ? recording.profile : withAddedChannels(known.profile, recording.profile);
      if (profile !== known.profile) recordings[index] = { ...known, profile };
    }
  }
  const primary = recordings.find((entry) => entry.id === existing.primaryRecordingId) ?? stored[0] ?? recordings[0];
  return { independent, recordings, primaryId: primary?.id };
}

const isPressure = (name: string): boolean => pressureCylinder(name) !== null;

/** Pressure columns that hold at least one value. */
function pressureColumnsWithValues(profile: ProfileDocument): number[] {
  return profile.columns.flatMap((name, index) =>
    isPressure(name) && profile.samples.some((sample) => sample[index] != null) ? [index] : []);
}

const withoutCylinders = (profile: ProfileDocument): string =>
  canonicalJson((profile.events ?? []).map(({ cylinderId: _cylinder, ...event }) => event));

/**
 * Whether `incoming` is `existing` with the pressures of every cylinder instead of one: the same samples and
 * events, every other column equal, and each stored pressure found among the incoming pressures of that sample
 * (or of the last earlier sample that had any).
 */
export function isPressureComplete(existing: ProfileDocument, incoming: ProfileDocument): boolean {
  if (existing.samples.length < 2 || existing.samples.length !== incoming.samples.length) return false;
  if (withoutCylinders(existing) !== withoutCylinders(incoming)) return false;
  if (!existing.columns.includes("elapsedSeconds") || !existing.columns.includes("depthM")) return false;
  const storedPressure = pressureColumnsWithValues(existing);
  const incomingPressure = pressureColumnsWithValues(incoming);
  if (storedPressure.length !== 1 || incomingPressure.length < 2) return false;
  const shared = existing.columns.flatMap((name, index) => (isPressure(name) ? [] : [[index, incoming.columns.indexOf(name)] as const]));
  if (shared.some(([, target]) => target < 0)) return false;
  let lastPressures: (number | null)[] = [];
  return existing.samples.every((sample, row) => {
    const other = incoming.samples[row]!;
    if (!shared.every(([source, target]) => valuesEqual(sample[source] ?? null, other[target] ?? null))) return false;
    const pressures = incomingPressure.map((index) => other[index] ?? null);
    if (pressures.some((value) => value != null)) lastPressures = pressures;
    const value = sample[storedPressure[0]!];
    return value == null || lastPressures.some((candidate) => candidate != null && valuesEqual(value, candidate));
  });
}

const isAddedChannel = (name: string): boolean =>
  name === "decoStopDepthM" || name === "ppo2Bar" || /^ppo2Bar:\d$/.test(name) || name === "setpointBar";

/** The stored profile with the decompression, oxygen and set-point columns the incoming one adds, when they agree exactly. */
export function withAddedChannels(existing: ProfileDocument, incoming: ProfileDocument): ProfileDocument {
  const added = incoming.columns.filter((name) => isAddedChannel(name) && !existing.columns.includes(name));
  if (added.length === 0 || existing.samples.length !== incoming.samples.length) return existing;
  const targets = existing.columns.map((name) => incoming.columns.indexOf(name));
  if (targets.some((target) => target < 0)) return existing;
  const agrees = existing.samples.every((sample, row) =>
    targets.every((target, index) => (sample[index] ?? null) === (incoming.samples[row]![target] ?? null)));
  if (!agrees) return existing;
  const sources = added.map((name) => incoming.columns.indexOf(name));
  return {
    ...existing,
    columns: [...existing.columns, ...added],
    samples: existing.samples.map((sample, row) => [...sample, ...sources.map((source) => incoming.samples[row]![source] ?? null)]),
  };
}
