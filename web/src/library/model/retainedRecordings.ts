// The limits of a record that retains the recordings of several dives: 32 recordings, and over its distinct
// profiles 100,000 samples and 24 MiB of canonical text, so that a combined dive still travels in a snapshot.

import { canonicalJson } from "./canonical";
import { type CheckedProfile, checkProfile } from "./profile";
import { maxRecordings, recordingsOf } from "./recordings";
import type { DiveRecord } from "./types";

export const maxRetainedSamples = 100_000;
export const maxRetainedProfileBytes = 25_165_824;

const mebibyte = 1_048_576;
const utf8 = new TextEncoder();
const grouped = (count: number): string => count.toLocaleString("en-US");

export function checkRetainedRecordings(record: DiveRecord): Map<string, CheckedProfile> {
  const recordings = recordingsOf(record);
  if (recordings.length > maxRecordings) {
    throw new Error(`This dive would retain ${recordings.length} recordings; the limit is ${maxRecordings}. ` +
      "Keep these logs separate to preserve all originals.");
  }
  const cylinderIds = new Set(record.sidecar.cylinders.map((cylinder) => cylinder.id));
  const entries = recordings.flatMap((recording) =>
    recording.profile == null ? [] : [{ recording, profile: checkProfile(recording.profile, cylinderIds) }]);
  const checked = new Map(entries.map(({ recording, profile }) => [recording.id, profile]));
  // Most combined dives are far inside both limits: counted over every profile, a table stored twice
  // included, and with each size taken at its upper bound, that shows without writing any profile out.
  const allSamples = entries.reduce((sum, { profile }) => sum + profile.profile.samples.length, 0);
  const sizeBound = entries.reduce((sum, { profile }) => sum + profile.sizeBound, 0);
  if (allSamples <= maxRetainedSamples && sizeBound <= maxRetainedProfileBytes) return checked;

  const counted = new Set<string>();
  let samples = 0;
  let bytes = 0;
  for (const { recording, profile } of entries) {
    // Two computers of one maker and model can record the same table; it is stored once.
    const text = canonicalJson(profile.profile);
    const key = `${canonicalJson([recording.device?.maker ?? null, recording.device?.model ?? null])}${text}`;
    if (counted.has(key)) continue;
    counted.add(key);
    samples += profile.profile.samples.length;
    bytes += utf8.encode(text).length;
    if (samples > maxRetainedSamples) {
      throw new Error(`This dive would store at least ${grouped(samples)} profile samples; the limit is ` +
        `${grouped(maxRetainedSamples)}. Keep these logs separate to preserve all measurements.`);
    }
    if (bytes > maxRetainedProfileBytes) {
      throw new Error(`This dive's profiles would use at least ${(bytes / mebibyte).toFixed(1)} MiB; the limit is ` +
        `${maxRetainedProfileBytes / mebibyte} MiB. Keep these logs separate to preserve all measurements.`);
    }
  }
  return checked;
}
