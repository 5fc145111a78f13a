// Checks a profile document and, in the same single pass over its samples, computes its summary and the
// shape figures that dive identity compares. Profiles are always checked with the stored limits.

import { canonicalBytes } from "./canonical";
import { type Channel, channelOf, requireColumns } from "./channels";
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
  /** At least the length of `canonicalBytes`, known without writing the profile out. */
  sizeBound: number;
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

/** What one pass over a profile found; `samples` is null when the pass only checked them. */
interface Scan {
  columns: string[];
  samples: SampleValue[][] | null;
  rows: number;
  events: ProfileEvent[];
  summary: ProfileSummary;
  identityShape: ProfileShape;
}

export function checkProfile(value: unknown, cylinderIds: ReadonlySet<string>): CheckedProfile {
  const scan = scanProfile(value, cylinderIds, true);
  const profile: ProfileDocument = { schemaVersion: 1, columns: scan.columns, samples: scan.samples!, events: scan.events };
  let bytes: Uint8Array | null = null;
  const sizeBound = canonicalSizeBound(scan);
  if (sizeBound > maxProfileBytes) {
    bytes = canonicalBytes(profile);
    if (bytes.length > maxProfileBytes) invalid("$", `canonical profile exceeds ${maxProfileBytes} bytes`);
  }
  return {
    profile, summary: scan.summary, identityShape: scan.identityShape, sizeBound,
    // Written out when first asked for: a check needs only to know that the text is within the limit.
    get canonicalBytes() {
      bytes ??= canonicalBytes(profile);
      return bytes;
    },
  };
}

/**
 * The checks of checkProfile, with the same sentences, building no normalized copy: a snapshot holds millions
 * of samples, and copying them all only to drop the copies costs more than the checks themselves.
 */
export function requireValidProfile(value: unknown, cylinderIds: ReadonlySet<string>): void {
  const scan = scanProfile(value, cylinderIds, false);
  if (canonicalSizeBound(scan) > maxProfileBytes) checkProfile(value, cylinderIds);
}

// The longest text of a number: a sign, "0.", five zeros and 17 digits ("-0.0000012345678901234567").
const longestNumberText = 25;

/**
 * At least the canonical profile's size in bytes, reckoned without writing the samples out: every sample value
 * (a number or null) is written in ASCII in at most `longestNumberText` characters. The columns and events
 * passed their checks, so they are plain JSON values, which JSON.stringify writes as long as the canonical text
 * (only the key order differs), and UTF-8 takes at most three bytes for each UTF-16 unit: every snapshot asks
 * this of every profile, and writing even that small part in canonical order was a large share of its check.
 */
function canonicalSizeBound({ columns, rows, events }: Scan): number {
  const row = 2 + columns.length * longestNumberText + (columns.length - 1);
  const rest = JSON.stringify({ schemaVersion: 1, columns, samples: [], events }).length * 3;
  return rest + rows * row + Math.max(0, rows - 1);
}

function scanProfile(value: unknown, cylinderIds: ReadonlySet<string>, keep: boolean): Scan {
  const document = objectWithKeys(value, "$", ["schemaVersion", "columns", "samples", "events"]);
  if (document.schemaVersion !== 1) invalid("$.schemaVersion", "unsupported schema version");
  const sentColumns = requireColumns(document.columns, "$.columns", cylinderIds);
  // order[k] is the index, as sent, of the k-th column in canonical order. Every column names a channel by now,
  // so each is looked up once, not again in every comparison of the sort.
  const sentChannels = sentColumns.map((name) => channelOf(name) as Channel);
  const order = sentColumns.map((_, index) => index).sort((a, b) => {
    const first = sentChannels[a]!.sortKey;
    const second = sentChannels[b]!.sortKey;
    return first < second ? -1 : first > second ? 1 : 0;
  });
  const channels = order.map((index) => sentChannels[index]!);
  const temperature = order.findIndex((index) => sentColumns[index] === "temperatureC");
  const sentTemperature = temperature >= 0 ? order[temperature]! : -1;

  const sentSamples = requireArray(document.samples, "$.samples", maxSamples);
  if (sentSamples.length < 2) invalid("$.samples", "must contain at least two samples");

  const columnCount = sentColumns.length;
  // The channel of each canonical column, spread into plain lists read once a cell.
  const mins = channels.map((channel) => channel.min);
  const maxs = channels.map((channel) => channel.max);
  const nullable = channels.map((channel) => channel.nullable);
  const samples: SampleValue[][] | null = keep ? [] : null;
  let rows = 0;
  let area = 0;
  let squareArea = 0;
  let ascents = 0;
  let maxDepth = 0;
  let minTemperature = Infinity;
  let maxTemperature = -Infinity;
  let previousTime = 0;
  let previousDepth = 0;
  // Up to millions of samples a snapshot: a row that passes allocates at most its own values, and a path is
  // written only for the value that fails.
  for (let row = 0; row < sentSamples.length; row += 1) {
    const values = sentSamples[row] as SampleValue[];
    if (!Array.isArray(values) || values.length !== columnCount) {
      if (!(row in sentSamples)) continue; // a hole in a list made in code holds no sample
      const path = indexPath("$.samples", row);
      requireArray(values, path, columnCount);
      invalid(path, `must contain exactly ${columnCount} values`);
    }
    const sample: SampleValue[] | null = keep ? [] : null;
    for (let k = 0; k < columnCount; k += 1) {
      const column = order[k]!;
      const cell = values[column];
      // A number in range is finite; NaN fails both comparisons. Negative zero is kept as 0.
      if (typeof cell === "number" && cell >= mins[k]! && cell <= maxs[k]!) sample?.push(cell === 0 ? 0 : cell);
      else if (cell === null && nullable[k]) sample?.push(null);
      else requireNumber(cell, indexPath(indexPath("$.samples", row), column), mins[k]!, maxs[k]!);
    }
    // elapsedSeconds and depthM come first both as sent and in canonical order.
    const time = values[0] as number;
    const depth = values[1] as number;
    if (row === 0 && time !== 0) invalid(indexPath(indexPath("$.samples", row), 0), "the first elapsedSeconds value must be 0");
    if (row > 0) {
      if (time <= previousTime) invalid(indexPath(indexPath("$.samples", row), 0), "elapsedSeconds must increase strictly");
      const dt = time - previousTime;
      const mean = (depth + previousDepth) / 2;
      area += mean * dt;
      squareArea += mean * mean * dt;
      if (depth < previousDepth) ascents += 1;
    }
    if (depth > maxDepth) maxDepth = depth;
    const celsius = sentTemperature >= 0 ? values[sentTemperature] : null;
    if (typeof celsius === "number") {
      if (celsius < minTemperature) minTemperature = celsius === 0 ? 0 : celsius;
      if (celsius > maxTemperature) maxTemperature = celsius === 0 ? 0 : celsius;
    }
    previousTime = time === 0 ? 0 : time;
    previousDepth = depth;
    rows += 1;
    if (samples) samples.push(sample!);
  }

  const duration = previousTime;
  const events = checkEvents(document.events, duration, cylinderIds);
  const summary: ProfileSummary = { durationSeconds: duration, maxDepthM: maxDepth, meanDepthM: duration > 0 ? area / duration : 0 };
  if (minTemperature <= maxTemperature) {
    summary.minTemperatureC = minTemperature;
    summary.maxTemperatureC = maxTemperature;
  }
  return {
    columns: order.map((index) => sentColumns[index]!), samples, rows, events, summary,
    identityShape: shapeFigures(area, squareArea, duration, ascents, events.length),
  };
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

