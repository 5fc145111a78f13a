// What both XML formats share once a reader has pulled values out of a dive element: samples merged by
// time, the profile and the dive document built from them and checked by the record model's rules.

import {
  checkProfile, checkSidecar, type CheckedProfile, type Cylinder, type DiveDocument, type DiveMode, type GearEntry,
  type ProfileEvent, type Site, cutAtCodePoint,
} from "../library/model";

export interface XmlSample {
  time: number;
  depth: number;
  temperature?: number;
  decoStopDepth?: number;
  /** "ppo2Bar", "ppo2Bar:1".."ppo2Bar:3" and "setpointBar" to their values. */
  ppo2: Map<string, number>;
  /** Cylinder id to bar. */
  pressures: Map<string, number>;
}

/**
 * Samples with a negative time or depth dropped, one per time (later values win, but a missing temperature or
 * stop depth keeps the earlier one, and the ppO2 and pressure maps merge key by key), in time order, starting
 * at the surface at 0 s.
 */
export function mergeSamples(samples: readonly XmlSample[]): XmlSample[] {
  const byTime = new Map<number, XmlSample>();
  for (const sample of samples) {
    if (!(sample.time >= 0 && sample.depth >= 0)) continue;
    const earlier = byTime.get(sample.time);
    if (!earlier) {
      // Maps are copied only when another sample merges into them: most times occur once.
      byTime.set(sample.time, { ...sample });
      continue;
    }
    earlier.depth = sample.depth;
    if (sample.temperature !== undefined) earlier.temperature = sample.temperature;
    if (sample.decoStopDepth !== undefined) earlier.decoStopDepth = sample.decoStopDepth;
    if (sample.ppo2.size > 0) earlier.ppo2 = new Map([...earlier.ppo2, ...sample.ppo2]);
    if (sample.pressures.size > 0) earlier.pressures = new Map([...earlier.pressures, ...sample.pressures]);
  }
  const merged = [...byTime.values()].sort((a, b) => a.time - b.time);
  if (merged.length > 0 && merged[0]!.time > 0) merged.unshift({ time: 0, depth: 0, ppo2: new Map(), pressures: new Map() });
  return merged;
}

const ppo2Columns = ["ppo2Bar", "ppo2Bar:1", "ppo2Bar:2", "ppo2Bar:3", "setpointBar"];

/** The checked profile of merged samples and their events, or null with fewer than two samples. */
export function buildProfile(samples: readonly XmlSample[], events: readonly ProfileEvent[], cylinderIds: ReadonlySet<string>): CheckedProfile | null {
  if (samples.length < 2) return null;
  const cylinders = [...new Set(samples.flatMap((sample) => [...sample.pressures.keys()]))].sort();
  const hasTemperature = samples.some((sample) => sample.temperature !== undefined);
  const hasDeco = samples.some((sample) => sample.decoStopDepth !== undefined);
  const ppo2 = ppo2Columns.filter((column) => samples.some((sample) => sample.ppo2.has(column)));
  const columns = [
    "elapsedSeconds", "depthM", ...(hasTemperature ? ["temperatureC"] : []), ...cylinders.map((id) => `pressureBar:${id}`),
    ...(hasDeco ? ["decoStopDepthM"] : []), ...ppo2,
  ];
  const rows = samples.map((sample) => [
    sample.time, sample.depth, ...(hasTemperature ? [sample.temperature ?? null] : []),
    ...cylinders.map((id) => sample.pressures.get(id) ?? null), ...(hasDeco ? [sample.decoStopDepth ?? null] : []),
    ...ppo2.map((column) => sample.ppo2.get(column) ?? null),
  ]);
  const sorted = events.map((event, index) => ({ event, index }))
    .sort((a, b) => a.event.atSeconds - b.event.atSeconds || a.index - b.index).map(({ event }) => event);
  return checkProfile({ schemaVersion: 1, columns, samples: rows, events: sorted }, cylinderIds);
}

/** What a format reader found for the dive document. */
export interface SidecarParts {
  title: string;
  number?: number;
  startedAt: string;
  durationSeconds: number;
  mode: DiveMode;
  maxDepthM: number;
  meanDepthM?: number;
  temperatures: readonly number[];
  site?: Site;
  siteName?: string;
  cylinders: Cylinder[];
  gear?: GearEntry[];
  sourceFormat: "uddf-3.2" | "subsurface-xml";
  exporter?: { name: string; version?: string };
  device?: string;
  fileSha256: string;
  importedAt: string;
  /** The dive's warnings so far; the builder adds its own. */
  warnings: string[];
}

export const maxDiveWarnings = 50;

// A loop, not Math.min(...values): a profile may hold 100,000 temperatures, too many arguments for one call.
function rangeOf(values: readonly number[]): { min: number; max: number } {
  let min = Infinity;
  let max = -Infinity;
  for (const value of values) {
    if (value < min) min = value;
    if (value > max) max = value;
  }
  return { min, max };
}

/** The dive document, checked; a cylinder whose pressures run backwards loses both of them. */
export function buildSidecar(parts: SidecarParts): DiveDocument {
  const warnings = [...parts.warnings];
  const water = parts.temperatures.filter((t) => Number.isFinite(t) && t >= -5 && t <= 50);
  const cylinders = parts.cylinders.map((cylinder) => {
    const { startPressureBar: start, endPressureBar: end } = cylinder;
    if (typeof start !== "number" || typeof end !== "number" || end <= start) return cylinder;
    warnings.push(`Pressure readings for ${cylinder.id} were omitted because the ending pressure exceeded the starting pressure.`);
    const { startPressureBar: _start, endPressureBar: _end, ...rest } = cylinder;
    return rest;
  });
  const number = parts.number === undefined ? undefined : Math.round(parts.number);
  const maxDepthM = Math.max(0, parts.maxDepthM);
  const site = parts.site ?? (parts.siteName === undefined ? undefined : { name: cutAtCodePoint(parts.siteName, 200), sharePosition: false });
  const unique = [...new Set(warnings)].slice(0, maxDiveWarnings);
  return checkSidecar({
    schemaVersion: 1,
    title: cutAtCodePoint(parts.title, 200),
    dive: {
      number: number !== undefined && number > 0 ? number : undefined,
      startedAt: parts.startedAt,
      durationSeconds: Math.max(1, Math.round(parts.durationSeconds)),
      mode: parts.mode,
      maxDepthM,
      meanDepthM: parts.meanDepthM !== undefined && parts.meanDepthM <= maxDepthM ? parts.meanDepthM : undefined,
      waterTemperatureC: water.length > 0 ? rangeOf(water) : undefined,
    },
    site,
    cylinders,
    gear: parts.gear ?? [],
    profiles: [],
    provenance: {
      sourceFormat: parts.sourceFormat,
      exporter: parts.exporter && {
        name: cutAtCodePoint(parts.exporter.name, 100),
        version: parts.exporter.version === undefined ? undefined : cutAtCodePoint(parts.exporter.version, 40),
      },
      loggedFrom: parts.device === undefined ? undefined : cutAtCodePoint(parts.device, 200),
      fileSha256: parts.fileSha256,
      importedAt: parts.importedAt,
      warnings: unique.length > 0 ? unique : undefined,
    },
  }, "stored");
}
