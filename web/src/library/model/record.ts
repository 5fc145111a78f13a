// The record check run on every record of every snapshot and before every write that sends records:
// identity keys, the dive document with stored limits, and every recorded profile against its cylinders.

import { requireValidProfile } from "./profile";
import { isObject } from "./primitives";
import { recordingsOf } from "./recordings";
import { checkSidecar } from "./sidecar";
import type { DiveRecord } from "./types";
import { indexPath, invalid, keyPath } from "./validationError";

const isKey = (value: unknown): boolean => typeof value === "string" && value !== "";

export function validateRecord(value: unknown): void {
  if (!isObject(value) || !isKey(value.id) || !isKey(value.importKey)) throw new Error("Invalid local dive identity.");
  const sidecar = checkSidecar(value.sidecar, "stored");
  const recordings: unknown = value.recordings;
  if (recordings !== undefined) {
    if (!Array.isArray(recordings)) invalid("$.recordings", "must be an array");
    recordings.forEach((recording, index) => {
      const path = indexPath("$.recordings", index);
      if (!isObject(recording)) invalid(path, "must be an object");
      // Ids are compared and renamed as text; anything else could not be told apart from a missing id.
      if (typeof recording.id !== "string") invalid(keyPath(path, "id"), "must be a string");
    });
  }
  const cylinderIds = new Set(sidecar.cylinders.map((cylinder) => cylinder.id));
  for (const recording of recordingsOf(value as unknown as DiveRecord)) {
    if (recording.profile != null) requireValidProfile(recording.profile, cylinderIds);
  }
}
