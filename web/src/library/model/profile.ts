// Checks a profile document and, in the same single pass over its samples, computes its summary and the
// shape figures that dive identity compares. Profiles are always checked with the stored limits.

import { canonicalBytes } from "./canonical";
import { type Channel, channelOf, compareColumns, requireColumns } from "./channels";
import {
  objectWithKeys, optional, ordered, requireArray, requireId, requireNumber, requireOneOf,
} from "./primitives";
import {
  diveModes, eventTypes, type ProfileDocument, type ProfileEvent, type ProfileShape, type ProfileSummary,
  type SampleValue,
} from "./types";
import { indexPath, invalid, keyPath } from "./validationError";

export const maxSamples = 100_000;
export const maxEvents = 10_000;
export const maxProfileBytes = 12_582_912;

export interface CheckedProfile {
  profile: ProfileDocument;
  summary: ProfileSummary;
  canonicalBytes: Uint8Array;
  identityShape: ProfileShape;
}

/** Rounds to hundredths, halves upward. */
export const hundredths = (value: number): number => Math.round(value * 100) / 100;

/** The identity shape from the area sums of a profile lasting `duration` seconds. */
export function shapeFigures(area: number, squareArea: number, duration: number, ascents: number, events: number): ProfileShape {
  const mean = duration > 0 ? area / duration : 0;
  const variance = duration > 0 ? Math.max(0, squareArea / duration - mean * mean) : 0;
  return { depthArea: hundredths(mean), depthVariance: hundredths(variance), ascentChanges: ascents, eventCount: events };
}

export function checkProfile(value: unknown, cylinderIds: ReadonlySet<string>): CheckedProfile {
  const document = objectWithKeys(value, "$", ["schemaVersion", "columns", "samples", "events"]);
  if (document.schemaVersion !== 1) invalid("$.schemaVersion", "unsupported schema version");
  const sentColumns = requireColumns(document.columns, "$.columns", cylinderIds);
  // order[k] is the index, as sent, of the k-th column in canonical order.
  const order = sentColumns.map((_, index) => index).sort((a, b) => compareColumns(sentColumns[a]!, sentColumns[b]!));
  const channels = order.map((index) => channelOf(sentColumns[index]!) as Channel);
  const temperature = order.findIndex((index) => sentColumns[index] === "temperatureC");

  const sentSamples = requireArray(document.samples, "$.samples", maxSamples);
  if (sentSamples.length < 2) invalid("$.samples", "must contain at least two samples");

  const samples: SampleValue[][] = [];
  let area = 0;
  let squareArea = 0;
  let ascents = 0;
  let maxDepth = 0;
  let minTemperature = Infinity;
  let maxTemperature = -Infinity;
  let previousTime = 0;
  let previousDepth = 0;
  sentSamples.forEach((sent, row) => {
    const path = indexPath("$.samples", row);
    const values = requireArray(sent, path, sentColumns.length);
    if (values.length < sentColumns.length) invalid(path, `must contain exactly ${sentColumns.length} values`);
    const sample = order.map((column, k) => {
      const channel = channels[k]!;
      const cell = values[column];
      if (cell === null && channel.nullable) return null;
      return requireNumber(cell, indexPath(path, column), channel.min, channel.max);
    });
    const time = sample[0] as number;
    const depth = sample[1] as number;
    if (row === 0 && time !== 0) invalid(indexPath(path, 0), "the first elapsedSeconds value must be 0");
    if (row > 0) {
      if (time <= previousTime) invalid(indexPath(path, 0), "elapsedSeconds must increase strictly");
      const dt = time - previousTime;
      const mean = (depth + previousDepth) / 2;
      area += mean * dt;
      squareArea += mean * mean * dt;
      if (depth < previousDepth) ascents += 1;
    }
    maxDepth = Math.max(maxDepth, depth);
    const celsius = temperature >= 0 ? sample[temperature] : null;
    if (typeof celsius === "number") {
      minTemperature = Math.min(minTemperature, celsius);
      maxTemperature = Math.max(maxTemperature, celsius);
    }
    previousTime = time;
    previousDepth = depth;
    samples.push(sample);
  });

  const duration = previousTime;
  const events = checkEvents(document.events, duration, cylinderIds);
  const profile: ProfileDocument = { schemaVersion: 1, columns: order.map((index) => sentColumns[index]!), samples, events };
  const summary: ProfileSummary = { durationSeconds: duration, maxDepthM: maxDepth, meanDepthM: duration > 0 ? area / duration : 0 };
  if (minTemperature <= maxTemperature) {
    summary.minTemperatureC = minTemperature;
    summary.maxTemperatureC = maxTemperature;
  }
  const bytes = canonicalBytes(profile);
  if (bytes.length > maxProfileBytes) invalid("$", `canonical profile exceeds ${maxProfileBytes} bytes`);
  return { profile, summary, canonicalBytes: bytes, identityShape: shapeFigures(area, squareArea, duration, ascents, events.length) };
}

function checkEvents(value: unknown, lastSeconds: number, cylinderIds: ReadonlySet<string>): ProfileEvent[] {
  if (value === undefined) return [];
  const events = requireArray(value, "$.events", maxEvents);
  let previous = 0;
  return events.map((sent, index) => {
    const path = indexPath("$.events", index);
    const event = objectWithKeys(sent, path, ["atSeconds", "type", "cylinderId", "value"]);
    const atSeconds = requireNumber(event.atSeconds, keyPath(path, "atSeconds"), 0, lastSeconds);
    if (atSeconds < previous) invalid(keyPath(path, "atSeconds"), "events must be monotonic");
    previous = atSeconds;
    const type = requireOneOf(event.type, keyPath(path, "type"), eventTypes);
    const cylinderId = optional(event.cylinderId, (id) => {
      const known = requireId(id, keyPath(path, "cylinderId"));
      return cylinderIds.has(known) ? known : invalid(keyPath(path, "cylinderId"), "references an unknown cylinder");
    });
    if (type === "gas-change" && cylinderId == null) invalid(keyPath(path, "cylinderId"), "is required for gas-change events");
    const eventValue = optional(event.value, (present) => eventValueOf(present, type, keyPath(path, "value")));
    return ordered({ atSeconds, type, cylinderId, value: eventValue }, ["atSeconds", "type", "cylinderId", "value"]) as unknown as ProfileEvent;
  });
}

function eventValueOf(value: unknown, type: ProfileEvent["type"], path: string): number | boolean | string {
  if (typeof value === "boolean") return value;
  if (typeof value === "string") {
    // A mode change may name the new mode; any other text could carry private notes into a published profile.
    const mode = type === "mode-change" && value.length <= 20 ? diveModes.find((name) => name === value) : undefined;
    return mode ?? invalid(path, "free-form strings are not allowed in public profile events");
  }
  return requireNumber(value, path, -1_000_000, 1_000_000);
}

