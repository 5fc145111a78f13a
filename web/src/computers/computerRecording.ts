// One recording of a dive-computer download (its summary fields and sample points) turned into the parts of
// a dive record: the local start, the cylinders, the profile and the dive document. A recording that cannot
// be read throws; the download leaves it out and says so.

import type { Cylinder, DiveDocument, DiveMode, ProfileDocument, ProfileEvent, SampleValue } from "../library/model";
import { utcText } from "./xmlValues";

export interface Device {
  id: string;
  maker: string;
  model: string;
}

/** A converted recording, before the entry check. */
export interface Entry {
  fingerprint: string;
  importedAt: string;
  sourceStartedAtLocal: string;
  sourceTimestampOffsetKnown: boolean;
  explicitGasCylinderIds: string[];
  profile: ProfileDocument | null;
  sidecar: DiveDocument;
  /** The recorded dive time (kind 110), which the duplicate rule reads. */
  recordedSeconds: number;
}

export const pressureExporterVersion = "desktop-pressure-v2";
export const mixedPressuresMessage = "This older saved download has mixed tank pressures. Discard it and download All dives again.";

const noOffset = -2147483648;
const modes: readonly DiveMode[] = ["freedive", "gauge", "open-circuit", "ccr", "scr"];

interface Point {
  time: number;
  depth: number;
  temperature: number | null;
  decoStopDepth: number | null;
  ppo2: number | null;
  ppo2Sensors: (number | null)[] | null;
  setpoint: number | null;
  pressure: number | null;
  pressures: Map<number, number> | null;
  gas: number | null;
  events: string[];
}

const unreadable = (): never => {
  throw new Error("The recording could not be read.");
};
const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const inRange = (value: unknown, min: number, max: number): value is number => isFiniteNumber(value) && value >= min && value <= max;

/** Absent or null reads as null; a number must lie in [min, max]. */
function optionalIn(value: unknown, min: number, max: number): number | null {
  if (value === undefined || value === null) return null;
  return inRange(value, min, max) ? value : unreadable();
}

const tankKey = /^(?:0|[1-9]\d?)$/;

function readPoint(value: unknown): Point {
  if (typeof value !== "object" || value === null || Array.isArray(value)) unreadable();
  const point = value as Record<string, unknown>;
  if (!isFiniteNumber(point.time) || !isFiniteNumber(point.depth)) unreadable();
  if (point.temperature !== null && !isFiniteNumber(point.temperature)) unreadable();
  if (point.pressure !== null && !isFiniteNumber(point.pressure)) unreadable();
  if (point.gas !== null && !(Number.isInteger(point.gas) && (point.gas as number) >= 0)) unreadable();
  let ppo2Sensors: (number | null)[] | null = null;
  if (point.ppo2Sensors !== undefined) {
    if (!Array.isArray(point.ppo2Sensors) || point.ppo2Sensors.length !== 3) unreadable();
    ppo2Sensors = (point.ppo2Sensors as unknown[]).map((reading) => optionalIn(reading, 0, 10));
  }
  let pressures: Map<number, number> | null = null;
  if (point.pressures !== undefined) {
    if (typeof point.pressures !== "object" || point.pressures === null || Array.isArray(point.pressures)) unreadable();
    pressures = new Map();
    for (const [key, bar] of Object.entries(point.pressures as Record<string, unknown>)) {
      if (!tankKey.test(key) || Number(key) > 31 || !inRange(bar, 0, 500)) unreadable();
      pressures.set(Number(key), bar as number);
    }
  }
  if (!Array.isArray(point.events) || point.events.length > 64 || !point.events.every((name) => typeof name === "string")) unreadable();
  return {
    time: point.time as number,
    depth: point.depth as number,
    temperature: point.temperature as number | null,
    decoStopDepth: optionalIn(point.decoStopDepth, 0, 10_000),
    ppo2: optionalIn(point.ppo2, 0, 10),
    ppo2Sensors,
    setpoint: optionalIn(point.setpoint, 0, 10),
    pressure: point.pressure as number | null,
    pressures,
    gas: point.gas as number | null,
    events: point.events as string[],
  };
}

type Field = [number, number[]];

function readFields(value: unknown): Field[] {
  if (!Array.isArray(value) || value.length > 100) unreadable();
  return (value as unknown[]).map((field) => {
    if (!Array.isArray(field) || field.length !== 2 || !isFiniteNumber(field[0])) unreadable();
    const values: unknown = (field as unknown[])[1];
    if (!Array.isArray(values) || values.length !== 6 || !values.every(isFiniteNumber)) unreadable();
    return [(field as number[])[0]!, values as number[]];
  });
}

const pad = (n: number): string => String(n).padStart(2, "0");

/** The computer's local start as YYYY-MM-DDTHH:MM:SS, when the six values name a real time. */
function localStartText(values: readonly number[]): string {
  if (!values.every(Number.isInteger)) unreadable();
  const [year, month, day, hour, minute, second] = values as [number, number, number, number, number, number];
  const local = `${year}-${pad(month)}-${pad(day)}T${pad(hour)}:${pad(minute)}:${pad(second)}`;
  const ms = Date.parse(`${local}Z`);
  return Number.isFinite(ms) && new Date(ms).toISOString().slice(0, 19) === local ? local : unreadable();
}

/** The start as UTC text: by the stated offset, else read in this worker's time zone. */
function startedAtOf(local: string, offset: number | null): string {
  const [date = "", clock = ""] = local.split("T");
  const [year, month, day] = date.split("-").map(Number) as [number, number, number];
  const [hour, minute, second] = clock.split(":").map(Number) as [number, number, number];
  if (offset !== null) return utcText(Date.UTC(year, month - 1, day, hour, minute, second) - offset * 1000);
  const moment = new Date(year, month - 1, day, hour, minute, second);
  return utcText(moment.getTime());
}

function cylindersOf(fields: readonly Field[], points: readonly Point[]): Cylinder[] {
  const mixes = fields.filter(([kind]) => kind === 120).map(([, v]) => v);
  const tanks = fields.filter(([kind]) => kind === 121).map(([, v]) => v);
  let highest = -1;
  for (const point of points) for (const index of point.pressures?.keys() ?? []) highest = Math.max(highest, index);
  const count = Math.max(mixes.length, tanks.length, highest + 1);
  return Array.from({ length: count }, (_, t) => {
    const tank = tanks.find((values) => values[0] === t);
    const mixIndex = tank ? tank[1] : t;
    const mix = mixes.find((values) => values[0] === mixIndex);
    const cylinder: Cylinder = { id: `cylinder-${t + 1}`, gas: { o2Fraction: mix ? mix[1]! : 0.21, heFraction: mix ? mix[2]! : 0 } };
    if (!tank) return cylinder;
    const [, , volume, working, start, end] = tank as [number, number, number, number, number, number];
    if (volume >= 0.1 && volume <= 100) cylinder.volumeL = volume;
    if (working >= 0 && working <= 500) cylinder.workingPressureBar = working;
    const startKept = start >= 0 && start <= 500;
    if (startKept) cylinder.startPressureBar = start;
    if (end >= 0 && end <= 500 && !(startKept && end > start)) cylinder.endPressureBar = end;
    return cylinder;
  });
}

function profileOf(points: readonly Point[], cylinders: readonly Cylinder[], newFormat: boolean): ProfileDocument | null {
  if (points.length < 2) return null;
  const counted = (t: number | null) => (t !== null && t >= -5 && t <= 50 ? t : null);
  const hasTemperature = points.some((point) => counted(point.temperature) !== null);
  const hasDeco = points.some((point) => point.decoStopDepth !== null);
  const optionalColumns: [string, (point: Point) => number | null][] = [
    ["ppo2Bar", (point) => point.ppo2],
    ["ppo2Bar:1", (point) => point.ppo2Sensors?.[0] ?? null],
    ["ppo2Bar:2", (point) => point.ppo2Sensors?.[1] ?? null],
    ["ppo2Bar:3", (point) => point.ppo2Sensors?.[2] ?? null],
    ["setpointBar", (point) => point.setpoint],
  ];
  const present = optionalColumns.filter(([, read]) => points.some((point) => read(point) !== null));
  const columns = [
    "elapsedSeconds", "depthM", ...(hasTemperature ? ["temperatureC"] : []),
    ...cylinders.map((cylinder) => `pressureBar:${cylinder.id}`), ...(hasDeco ? ["decoStopDepthM"] : []),
    ...present.map(([name]) => name),
  ];
  const pressureOf = (point: Point, n: number): number | null => {
    if (newFormat) return point.pressures?.get(n) ?? null;
    const onThisTank = point.gas === n || (point.gas === null && n === 0);
    return onThisTank && point.pressure !== null && point.pressure >= 0 && point.pressure <= 500 ? point.pressure : null;
  };
  const samples: SampleValue[][] = points.map((point) => [
    point.time, point.depth, ...(hasTemperature ? [counted(point.temperature)] : []),
    ...cylinders.map((_, n) => pressureOf(point, n)), ...(hasDeco ? [point.decoStopDepth] : []),
    ...present.map(([, read]) => read(point)),
  ]);
  const events: ProfileEvent[] = [];
  for (const point of points) {
    for (const name of point.events) {
      // A gas change is kept only with its cylinder: the profile rules refuse one without, and refusing the
      // dive would hold the download checkpoint back on it for good.
      const onCylinder = name === "gas-change" && point.gas !== null && point.gas < cylinders.length;
      if (name === "gas-change" && !onCylinder) continue;
      const event = { atSeconds: point.time, type: name } as ProfileEvent;
      if (onCylinder) event.cylinderId = cylinders[point.gas!]!.id;
      events.push(event);
    }
  }
  return { schemaVersion: 1, columns, samples, events };
}

function firstField(fields: readonly Field[], kind: number): number[] | undefined {
  return fields.find(([k]) => k === kind)?.[1];
}

export function convertRecording(value: unknown, device: Device, importedAt: string): Entry {
  if (typeof value !== "object" || value === null || Array.isArray(value)) unreadable();
  const recording = value as Record<string, unknown>;
  const fields = readFields(recording.fields);
  if (!Array.isArray(recording.points) || recording.points.length > 100_000) unreadable();
  const points = (recording.points as unknown[]).map(readPoint);

  const start = firstField(fields, 100) ?? unreadable();
  const local = localStartText(start);
  const zone = firstField(fields, 101)?.[0];
  const offsetKnown = zone !== undefined && zone !== noOffset;
  if (offsetKnown && !(Number.isInteger(zone) && Math.abs(zone) <= 86_400)) unreadable();
  const startedAt = startedAtOf(local, offsetKnown ? zone : null);

  const newFormat = points.every((point) => point.pressures !== null);
  const tankCount = fields.filter(([kind]) => kind === 121).length;
  if (!newFormat && tankCount > 1 && points.some((point) => point.pressure !== null)) throw new Error(mixedPressuresMessage);

  const cylinders = cylindersOf(fields, points);
  const profile = profileOf(points, cylinders, newFormat);
  const duration = firstField(fields, 110)?.[0] ?? unreadable();
  const maxDepthM = firstField(fields, 111)?.[0] ?? unreadable();
  const average = firstField(fields, 112)?.[0];
  const minimum = firstField(fields, 113)?.[0];
  const counted = points.map((point) => point.temperature).filter((t): t is number => t !== null && t >= -5 && t <= 50);
  let waterTemperatureC: { min: number; max: number } | undefined;
  if (counted.length > 0) {
    waterTemperatureC = { min: counted.reduce((a, b) => Math.min(a, b)), max: counted.reduce((a, b) => Math.max(a, b)) };
  } else if (minimum !== undefined && minimum >= -5 && minimum <= 50) {
    waterTemperatureC = { min: minimum, max: minimum };
  }
  const modeNumber = firstField(fields, 114)?.[0] ?? 2;
  const sidecar = {
    schemaVersion: 1,
    title: `Shearwater dive — ${local.slice(0, 10)}`,
    dive: {
      startedAt,
      durationSeconds: Math.max(1, Math.round(duration)),
      maxDepthM,
      ...(average !== undefined ? { meanDepthM: Math.min(average, maxDepthM) } : {}),
      mode: modes[modeNumber] ?? (String(modeNumber) as DiveMode),
      ...(waterTemperatureC ? { waterTemperatureC } : {}),
    },
    cylinders,
    gear: [{ kind: "dive-computer", maker: device.maker, model: device.model }],
    profiles: [],
    provenance: {
      sourceFormat: "device-native",
      exporter: newFormat ? { name: "libdivecomputer", version: pressureExporterVersion } : { name: "libdivecomputer" },
      loggedFrom: `${device.maker} ${device.model}`,
      importedAt,
    },
  } as DiveDocument;
  return {
    fingerprint: recording.fingerprint as string,
    importedAt,
    sourceStartedAtLocal: local,
    sourceTimestampOffsetKnown: offsetKnown,
    explicitGasCylinderIds: cylinders.map((cylinder) => cylinder.id),
    profile,
    sidecar,
    recordedSeconds: duration,
  };
}
