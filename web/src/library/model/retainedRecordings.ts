// The limits of a record that retains the recordings of several dives: 32 recordings, and over its distinct
// profiles 100,000 samples and 24 MiB of canonical text, so that a combined dive still travels in a snapshot.

import { canonicalJson } from "./canonical";
import { type CheckedProfile, checkProfile } from "./profile";
import { maxRecordings, recordingsOf } from "./recordings";
import type { DiveRecord } from "./types";

export const maxRetainedSamples = 100_000;
export const maxRetainedProfileBytes = 25_165_824;

const mebibyte = 1_048_576;
const grouped = (count: number): string => count.toLocaleString("en-US");

export function checkRetainedRecordings(record: DiveRecord): Map<string, CheckedProfile> {
  const recordings = recordingsOf(record);
  if (recordings.length > maxRecordings) {
    throw new Error(`This dive would retain ${recordings.length} recordings; the limit is ${maxRecordings}. ` +
      "Keep these logs separate to preserve all originals.");
  }
  const cylinderIds = new Set(record.sidecar.cylinders.map((cylinder) => cylinder.id));
  const checked = new Map<string, CheckedProfile>();
  const counted = new Set<string>();
  let samples = 0;
  let bytes = 0;
  for (const recording of recordings) {
    if (recording.profile == null) continue;
    const profile = checkProfile(recording.profile, cylinderIds);
    checked.set(recording.id, profile);
    // Two computers of one maker and model can record the same table; it is stored once.
    const key = canonicalJson([profile.profile, recording.device?.maker ?? null, recording.device?.model ?? null]);
    if (counted.has(key)) continue;
    counted.add(key);
    samples += profile.profile.samples.length;
    bytes += profile.canonicalBytes.length;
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
