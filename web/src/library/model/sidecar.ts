// The dive document check: every table of the `sidecar`, in a fixed order so that the first broken rule is
// the one reported. "stored" applies the library's limits; "entry" the tighter limits of publishing.

import { canonicalSizeAtMost } from "./canonical";
import { checkDescriptor, checkTemperatureOrder, entryLimits, type Limits, storedLimits } from "./profileDescriptor";
import {
  type JsonObject, objectWithKeys, optional, ordered, requireArray, requireId, requireInteger, requireNumber,
  requireOneOf, requireString, requireTimestamp,
} from "./primitives";
import { checkConditions, checkPresentation, checkProvenance, checkSite } from "./sidecarSections";
import { type DiveDocument, diveModes } from "./types";
import { indexPath, invalid, keyPath } from "./validationError";

export type SidecarLimits = "stored" | "entry";

export const maxSidecarBytes = 131_072;

const documentKeys = [
  "schemaVersion", "title", "dive", "site", "cylinders", "gear", "profiles", "primaryProfileId",
  "conditions", "provenance", "presentation", "recordedSummary", "summaryCorrections",
];
const diveKeys = [
  "number", "startedAt", "durationSeconds", "mode", "maxDepthM", "meanDepthM", "waterTemperatureC", "visibilityM",
];

export function checkSidecar(value: unknown, variant: SidecarLimits): DiveDocument {
  const document = objectWithKeys(value, "$", documentKeys);
  if (document.schemaVersion !== 1) invalid("$.schemaVersion", "unsupported schema version");
  const limits = variant === "stored" ? storedLimits : entryLimits;
  const dive = checkDive(document.dive, limits);
  const cylinders = requireArray(document.cylinders, "$.cylinders", 32).map((c, i) => checkCylinder(c, indexPath("$.cylinders", i)));
  requireUniqueIds(cylinders, "$.cylinders");
  const gear = requireArray(document.gear, "$.gear", 100).map((g, i) => checkGear(g, indexPath("$.gear", i)));
  const cylinderIds = new Set(cylinders.map((cylinder) => cylinder.id as string));
  const profiles = requireArray(document.profiles, "$.profiles", 32)
    .map((p, i) => checkDescriptor(p, indexPath("$.profiles", i), cylinderIds));
  requireUniqueIds(profiles, "$.profiles");
  if (profiles.reduce((total, profile) => total + profile.sampleCount, 0) > 100_000) {
    invalid("$.profiles", "combined sampleCount exceeds 100000 for one revision");
  }
  const primaryProfileId = optional(document.primaryProfileId, (id) => {
    const known = requireId(id, "$.primaryProfileId");
    return profiles.some((profile) => profile.id === known) ? known : invalid("$.primaryProfileId", "references an unknown profile");
  });
  const site = optional(document.site, (present) => checkSite(present, "$.site"));
  const conditions = optional(document.conditions, (present) => checkConditions(present, "$.conditions"));
  const provenance = optional(document.provenance, (present) => checkProvenance(present, "$.provenance"));
  const presentation = optional(document.presentation, (present) => checkPresentation(present, "$.presentation"));
  const title = requireString(document.title, "$.title", 200);
  let recordedSummary = document.recordedSummary === undefined ? undefined : checkRecordedSummary(document.recordedSummary);
  const summaryCorrections = document.summaryCorrections === undefined ? undefined : checkCorrections(document.summaryCorrections, dive);
  if (variant === "stored" && recordedSummary === undefined &&
      ((dive.durationSeconds as number) > entryLimits.durationSeconds || (dive.maxDepthM as number) > entryLimits.depthM)) {
    // Publishing allows only entry limits; keeping what was recorded lets a corrected summary be published later.
    recordedSummary = ordered(dive, ["durationSeconds", "maxDepthM", "meanDepthM"]);
  }
  const normalized = ordered({
    schemaVersion: 1, title, dive, site, cylinders, gear, profiles, primaryProfileId, conditions, provenance,
    presentation, recordedSummary, summaryCorrections,
  }, documentKeys);
  if (!canonicalSizeAtMost(normalized, maxSidecarBytes)) invalid("$", `canonical sidecar exceeds ${maxSidecarBytes} bytes`);
  return normalized as unknown as DiveDocument;
}

function requireUniqueIds(items: readonly { id?: unknown }[], path: string): void {
  if (new Set(items.map((item) => item.id)).size !== items.length) invalid(path, "ids must be unique");
}

function checkDive(value: unknown, limits: Limits): JsonObject {
  const dive = objectWithKeys(value, "$.dive", diveKeys);
  const at = (key: string) => keyPath("$.dive", key);
  const mode = requireOneOf(dive.mode, at("mode"), diveModes);
  const startedAt = requireTimestamp(dive.startedAt, at("startedAt"));
  const durationSeconds = requireInteger(dive.durationSeconds, at("durationSeconds"), 1, limits.durationSeconds);
  const maxDepthM = requireNumber(dive.maxDepthM, at("maxDepthM"), 0, limits.depthM);
  const number = optional(dive.number, (n) => requireInteger(n, at("number"), 1, 1_000_000));
  const meanDepthM = optional(dive.meanDepthM, (d) => requireNumber(d, at("meanDepthM"), 0, limits.depthM));
  const waterTemperatureC = optional(dive.waterTemperatureC, (present) => {
    const path = at("waterTemperatureC");
    const range = objectWithKeys(present, path, ["min", "max"]);
    const min = requireNumber(range.min, keyPath(path, "min"), -5, 50);
    const max = requireNumber(range.max, keyPath(path, "max"), -5, 50);
    checkTemperatureOrder(min, max, path);
    return { min, max };
  });
  const visibilityM = optional(dive.visibilityM, (v) => requireNumber(v, at("visibilityM"), 0, 200));
  if (typeof meanDepthM === "number" && meanDepthM > maxDepthM) invalid(at("meanDepthM"), "must not exceed maxDepthM");
  return ordered({ number, startedAt, durationSeconds, mode, maxDepthM, meanDepthM, waterTemperatureC, visibilityM }, diveKeys);
}

const pressureKeys = ["workingPressureBar", "startPressureBar", "endPressureBar"] as const;

function checkCylinder(value: unknown, path: string): JsonObject {
  const keys = ["id", "gas", "volumeL", ...pressureKeys];
  const cylinder = objectWithKeys(value, path, keys);
  const gasPath = keyPath(path, "gas");
  const gasFields = objectWithKeys(cylinder.gas, gasPath, ["o2Fraction", "heFraction"]);
  const gas = {
    o2Fraction: requireNumber(gasFields.o2Fraction, keyPath(gasPath, "o2Fraction"), 0, 1),
    heFraction: requireNumber(gasFields.heFraction, keyPath(gasPath, "heFraction"), 0, 1),
  };
  // The tolerance lets fractions written as decimals (0.79 + 0.21) through despite rounding.
  if (gas.o2Fraction + gas.heFraction > 1 + 1e-12) invalid(gasPath, "o2Fraction + heFraction must not exceed 1");
  const out: JsonObject = { id: requireId(cylinder.id, keyPath(path, "id")), gas };
  out.volumeL = optional(cylinder.volumeL, (v) => requireNumber(v, keyPath(path, "volumeL"), 0.1, 100));
  for (const key of pressureKeys) out[key] = optional(cylinder[key], (v) => requireNumber(v, keyPath(path, key), 0, 500));
  if (typeof out.startPressureBar === "number" && typeof out.endPressureBar === "number" && out.endPressureBar > out.startPressureBar) {
    invalid(path, "endPressureBar must not exceed startPressureBar");
  }
  return ordered(out, keys);
}

function checkGear(value: unknown, path: string): JsonObject {
  const keys = ["kind", "maker", "model", "spec"];
  const item = objectWithKeys(value, path, keys);
  return ordered({
    kind: requireString(item.kind, keyPath(path, "kind"), 64),
    maker: optional(item.maker, (t) => requireString(t, keyPath(path, "maker"), 100)),
    model: optional(item.model, (t) => requireString(t, keyPath(path, "model"), 100)),
    spec: optional(item.spec, (t) => requireString(t, keyPath(path, "spec"), 240)),
  }, keys);
}

function checkRecordedSummary(value: unknown): JsonObject {
  const keys = ["durationSeconds", "maxDepthM", "meanDepthM"];
  const summary = objectWithKeys(value, "$.recordedSummary", keys);
  const at = (key: string) => keyPath("$.recordedSummary", key);
  return ordered({
    durationSeconds: requireInteger(summary.durationSeconds, at("durationSeconds"), 1, storedLimits.durationSeconds),
    maxDepthM: requireNumber(summary.maxDepthM, at("maxDepthM"), 0, storedLimits.depthM),
    meanDepthM: optional(summary.meanDepthM, (d) => requireNumber(d, at("meanDepthM"), 0, storedLimits.depthM)),
  }, keys);
}

function checkCorrections(value: unknown, dive: JsonObject): JsonObject {
  const keys = ["durationSeconds", "maxDepthM"];
  const corrections = objectWithKeys(value, "$.summaryCorrections", keys);
  const at = (key: string) => keyPath("$.summaryCorrections", key);
  const out: JsonObject = {
    durationSeconds: corrections.durationSeconds === undefined ? undefined
      : requireInteger(corrections.durationSeconds, at("durationSeconds"), 1, entryLimits.durationSeconds),
    maxDepthM: corrections.maxDepthM === undefined ? undefined
      : requireNumber(corrections.maxDepthM, at("maxDepthM"), 0, entryLimits.depthM),
  };
  for (const key of keys) {
    if (out[key] !== undefined && out[key] !== dive[key]) invalid(at(key), "must match the displayed summary");
  }
  return ordered(out, keys);
}
