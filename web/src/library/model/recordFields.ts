// The record's own fields beside its dive document and profiles: each one the model reads, with its type and
// limits, so that a record the check lets through can be planned, merged and combined without a type error.
// The native writer applies the same table with the same sentences before it stores a record.

import { checkAnnotations } from "./annotations";
import {
  type JsonObject, objectWithKeys, requireArray, requireBoolean, requireId, requireInteger, requireNumber,
  requireObject, requireOneOf, requireString,
} from "./primitives";
import { maxRecordings } from "./recordings";
import { manualFieldNames } from "./types";
import { indexPath, invalid, keyPath } from "./validationError";

export const maxAbsorbedRecordIds = 100;
export const maxCountValue = 1_000_000_000;
export const maxRecordingIdLength = 200;
export const maxSourceKeyLength = 300;

const storyStatuses = ["none", "draft", "published"] as const;
const recordingSources = ["file", "device"] as const;
const identityKeys = [
  "version", "startedAt", "sourceStartedAtLocal", "sourceTimestampOffsetKnown", "mode", "durationSeconds",
  "maxDepthM", "number", "siteName", "profileShape",
];
const shapeKeys = ["depthArea", "depthVariance", "ascentChanges", "eventCount"];

/** A value of any length that the model handles as text. */
function requireText(value: unknown, path: string): string {
  return typeof value === "string" ? value : invalid(path, "must be a string");
}

/** Runs the rule on the record's field when the field is there; an absent optional field passes. */
function present(record: JsonObject, key: string, rule: (value: unknown, path: string) => unknown): void {
  if (record[key] !== undefined) rule(record[key], keyPath("$", key));
}

function requireList(value: unknown, path: string, max: number, rule: (item: unknown, path: string) => unknown): void {
  requireArray(value, path, max).forEach((item, index) => rule(item, indexPath(path, index)));
}

/** The identity frozen at import: exactly the keys an identity has, each of its type. */
function checkIdentity(value: unknown, path: string): void {
  const identity = objectWithKeys(value, path, identityKeys);
  const at = (key: string) => keyPath(path, key);
  if (identity.version !== 1) invalid(at("version"), "unsupported schema version");
  requireString(identity.startedAt, at("startedAt"), 35);
  if (identity.sourceStartedAtLocal !== undefined) requireString(identity.sourceStartedAtLocal, at("sourceStartedAtLocal"), 35);
  if (identity.sourceTimestampOffsetKnown !== null) requireBoolean(identity.sourceTimestampOffsetKnown, at("sourceTimestampOffsetKnown"));
  requireString(identity.mode, at("mode"), 20);
  requireNumber(identity.durationSeconds, at("durationSeconds"), 0, 31_536_000);
  requireNumber(identity.maxDepthM, at("maxDepthM"), 0, 10_000);
  if (identity.number !== null) requireInteger(identity.number, at("number"), 1, 1_000_000);
  if (identity.siteName !== null) requireText(identity.siteName, at("siteName"));
  if (identity.profileShape !== null) {
    const shapePath = at("profileShape");
    const shape = objectWithKeys(identity.profileShape, shapePath, shapeKeys);
    requireNumber(shape.depthArea, keyPath(shapePath, "depthArea"), 0, 10_000);
    requireNumber(shape.depthVariance, keyPath(shapePath, "depthVariance"), 0, 100_000_000);
    requireInteger(shape.ascentChanges, keyPath(shapePath, "ascentChanges"), 0, maxCountValue);
    requireInteger(shape.eventCount, keyPath(shapePath, "eventCount"), 0, maxCountValue);
  }
}

/** A recording's own fields; its profile is checked with the record's other profiles. */
function checkRecording(value: unknown, path: string): void {
  const recording = requireObject(value, path);
  const at = (key: string) => keyPath(path, key);
  requireString(recording.id, at("id"), maxRecordingIdLength);
  requireString(recording.sourceKey, at("sourceKey"), maxSourceKeyLength);
  requireOneOf(recording.source, at("source"), recordingSources);
  requireText(recording.importedAt, at("importedAt"));
  if (recording.device !== undefined) {
    const device = requireObject(recording.device, at("device"));
    for (const key of ["id", "maker", "model"]) {
      if (device[key] !== undefined) requireText(device[key], keyPath(at("device"), key));
    }
  }
  if (recording.profile !== null && recording.profile !== undefined) requireObject(recording.profile, at("profile"));
}

function checkSync(value: unknown, path: string): void {
  const sync = requireObject(value, path);
  if (sync.dirty !== undefined) requireBoolean(sync.dirty, keyPath(path, "dirty"));
}

/**
 * Checks the fields of a record other than its identity, dive document and profile samples, in the order of the
 * record's table; the first broken rule throws its DiveValidationError (the annotations their own sentence).
 */
export function checkRecordFields(record: JsonObject): void {
  present(record, "sourceFileName", requireText);
  present(record, "importedAt", requireText);
  present(record, "importedLogbookNumber", (v, p) => requireInteger(v, p, 0, maxCountValue));
  // Read by its first 19 characters; a longer text is at most a full timestamp.
  present(record, "sourceStartedAtLocal", (v, p) => requireString(v, p, 35));
  present(record, "sourceTimestampOffsetKnown", requireBoolean);
  present(record, "explicitGasCylinderIds", (v, p) => requireList(v, p, 32, requireId));
  if (record.profile !== undefined && record.profile !== null) requireObject(record.profile, "$.profile");
  present(record, "recordings", (v, p) => requireList(v, p, maxRecordings, checkRecording));
  present(record, "primaryRecordingId", requireText);
  present(record, "identityRecordingId", requireText);
  present(record, "sourceIdentity", checkIdentity);
  present(record, "mediaCount", (v, p) => requireInteger(v, p, 0, maxCountValue));
  present(record, "storyStatus", (v, p) => requireOneOf(v, p, storyStatuses));
  if (record.annotations !== undefined) checkAnnotations(record.annotations);
  present(record, "note", requireText);
  present(record, "manualFields", (v, p) => requireList(v, p, manualFieldNames.length, (name, at) => requireOneOf(name, at, manualFieldNames)));
  present(record, "sync", checkSync);
  present(record, "absorbedRecordIds", (v, p) => requireList(v, p, maxAbsorbedRecordIds, (id, at) => requireString(id, at, 200)));
}
