// The record check run on every record of every snapshot and before every write that sends records:
// identity keys, the dive document with stored limits, the record's own fields, and every recorded profile
// (the top-level one too) against its cylinders.

import { requireValidProfile } from "./profile";
import { isObject, type JsonObject } from "./primitives";
import { checkRecordFields } from "./recordFields";
import { recordingsOf } from "./recordings";
import { checkSidecar } from "./sidecar";
import { trimWhiteSpace } from "./text";
import type { DiveRecord } from "./types";

const utf8 = new TextEncoder();

/** Whether a UTF-16 code unit is Unicode White_Space. */
const isWhiteSpace = (code: number): boolean =>
  code === 0x20 || (code >= 0x09 && code <= 0x0d) || code === 0x85 || code === 0xa0 || code === 0x1680 ||
  (code >= 0x2000 && code <= 0x200a) || code === 0x2028 || code === 0x2029 || code === 0x202f || code === 0x205f ||
  code === 0x3000;

/** The native store's identity rule: text of 1 to `maxBytes` UTF-8 bytes that is not blank. */
function isKey(value: unknown, maxBytes: number): boolean {
  if (typeof value !== "string" || value === "") return false;
  // Every snapshot asks this of every record: a text that starts with a visible character is not blank.
  if (isWhiteSpace(value.charCodeAt(0)) && trimWhiteSpace(value) === "") return false;
  // A UTF-16 code unit takes at most 3 bytes, so only long texts need counting.
  return value.length * 3 <= maxBytes || utf8.encode(value).length <= maxBytes;
}

/** Whether the record's id and import key are ones the library can store and name it by. */
export function hasDiveIdentity(value: JsonObject): boolean {
  return isKey(value.id, 200) && isKey(value.importKey, 300);
}

export function validateRecord(value: unknown): void {
  if (!isObject(value) || !hasDiveIdentity(value)) throw new Error("Invalid local dive identity.");
  const sidecar = checkSidecar(value.sidecar, "stored");
  checkRecordFields(value);
  const cylinderIds = new Set(sidecar.cylinders.map((cylinder) => cylinder.id));
  const recordings = recordingsOf(value as unknown as DiveRecord);
  for (const recording of recordings) {
    if (recording.profile != null) requireValidProfile(recording.profile, cylinderIds);
  }
  // Merges read the top-level profile beside the recordings; it is usually one of theirs, checked above.
  const profile: unknown = value.profile;
  if (profile != null && !recordings.some((recording) => recording.profile === profile)) {
    requireValidProfile(profile, cylinderIds);
  }
}
