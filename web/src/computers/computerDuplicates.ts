// Recognising a downloaded dive that the library already holds: the same computer's recording with the same
// profile shape comes back as the library's record, and an older single-pressure recording re-read with
// every tank's pressure upgrades that record in place.

import {
  type Cylinder, type DiveRecord, type ProfileDocument, type Recording, type SampleValue, valuesEqual,
} from "../library/model";
import type { Device } from "./computerRecording";

type GasPair = [number, number];

interface Channel {
  kind: string;
  gas: GasPair | null;
  values: SampleValue[];
}

interface Shape {
  channels: Channel[];
  events: unknown[];
}

function gasPairs(cylinders: readonly Cylinder[] | undefined): Map<string, GasPair> {
  const pairs = new Map<string, GasPair>();
  for (const cylinder of Array.isArray(cylinders) ? cylinders : []) {
    if (cylinder && typeof cylinder.id === "string") {
      pairs.set(cylinder.id, [cylinder.gas?.o2Fraction, cylinder.gas?.heFraction ?? 0] as GasPair);
    }
  }
  return pairs;
}

const isPressure = (column: string): boolean => column.startsWith("pressureBar:");

function columnValues(profile: ProfileDocument, index: number): SampleValue[] {
  return profile.samples.map((row) => row[index] ?? null);
}

/** A profile's channels and events with cylinders named by their gas, so that renamed cylinders still match. */
export function shapeOf(profile: ProfileDocument | null | undefined, cylinders: readonly Cylinder[] | undefined): Shape | null {
  if (!profile || !Array.isArray(profile.samples) || !Array.isArray(profile.columns) || profile.samples.length < 2) return null;
  const pairs = gasPairs(cylinders);
  const channels: Channel[] = [];
  profile.columns.forEach((column, index) => {
    const values = columnValues(profile, index);
    if (!isPressure(column)) {
      channels.push({ kind: column, gas: null, values });
    } else if (values.some((value) => value !== null)) {
      channels.push({ kind: "pressureBar", gas: pairs.get(column.slice("pressureBar:".length)) ?? null, values });
    }
  });
  channels.sort((a, b) => compareText(JSON.stringify(a), JSON.stringify(b)));
  const events = (profile.events ?? []).map((event) => ({
    ...event, cylinderId: event.cylinderId == null ? event.cylinderId : pairs.get(event.cylinderId) ?? null,
  }));
  return { channels, events };
}

const compareText = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);

/** The local day a record was dived on, as its own clock showed it. */
const localDate = (record: Pick<DiveRecord, "sourceStartedAtLocal" | "sidecar">): string =>
  (record.sourceStartedAtLocal ?? record.sidecar?.dive?.startedAt ?? "").slice(0, 10);

/** What the duplicate rules know of the dive just downloaded. */
export interface Incoming {
  record: DiveRecord;
  profile: ProfileDocument | null;
  recordedSeconds: number;
  upgrades: boolean;
}

function sameDiveTime(incoming: Incoming, existing: DiveRecord): boolean {
  const record = incoming.record;
  if (localDate(record) === "" || localDate(record) !== localDate(existing)) return false;
  const sameStart = (record.sourceStartedAtLocal !== undefined && record.sourceStartedAtLocal === existing.sourceStartedAtLocal) ||
    record.sidecar.dive.startedAt === existing.sidecar?.dive?.startedAt;
  return sameStart || incoming.recordedSeconds >= 900;
}

function deviceRecordings(existing: DiveRecord, device: Device): Recording[] {
  if (!Array.isArray(existing.recordings)) return [];
  return existing.recordings.filter((recording) =>
    recording && recording.source === "device" && recording.device?.maker === device.maker && recording.device?.model === device.model);
}

/** The library record this dive already is, when exactly one qualifies. */
export function findDuplicate(incoming: Incoming, existing: readonly DiveRecord[], device: Device): DiveRecord | null {
  const shape = shapeOf(incoming.profile, incoming.record.sidecar.cylinders);
  if (!shape) return null;
  const found = existing.filter((record) => sameDiveTime(incoming, record) && deviceRecordings(record, device)
    .some((recording) => valuesEqual(shapeOf(recording.profile, record.sidecar?.cylinders), shape)));
  return found.length === 1 ? found[0]! : null;
}

const eventsWithoutCylinders = (profile: ProfileDocument) =>
  (profile.events ?? []).map(({ cylinderId: _cylinder, ...rest }) => rest);

/** Whether the new profile is the old one with the pressure of every tank where the old had one tank's. */
export function upgrades(old: ProfileDocument | null | undefined, next: ProfileDocument): boolean {
  if (!old || !Array.isArray(old.samples) || !Array.isArray(old.columns)) return false;
  const rows = next.samples.length;
  if (rows < 2 || old.samples.length !== rows) return false;
  if (!valuesEqual(eventsWithoutCylinders(old), eventsWithoutCylinders(next))) return false;
  const holdsData = (profile: ProfileDocument, index: number) => profile.samples.some((row) => row[index] != null);
  const oldPressure = old.columns.map((column, index) => (isPressure(column) && holdsData(old, index) ? index : -1)).filter((i) => i >= 0);
  const newPressure = next.columns.map((column, index) => (isPressure(column) && holdsData(next, index) ? index : -1)).filter((i) => i >= 0);
  if (oldPressure.length !== 1 || newPressure.length < 2) return false;
  const pressureColumn = oldPressure[0]!;
  // The old pressure columns without data say nothing; the other columns must be the same.
  const sameColumns = old.columns.every((column, index) => {
    if (isPressure(column)) return true;
    const at = next.columns.indexOf(column);
    return at >= 0 && valuesEqual(columnValues(old, index), columnValues(next, at));
  });
  if (!sameColumns) return false;
  // The old single pressure followed whichever tank was breathed: each reading must be one of the tanks'
  // latest readings at that sample.
  const latest: (SampleValue)[] = newPressure.map(() => null);
  for (let row = 0; row < rows; row += 1) {
    newPressure.forEach((column, k) => {
      const value = next.samples[row]![column];
      if (value != null) latest[k] = value;
    });
    const reading = old.samples[row]![pressureColumn];
    if (reading != null && !latest.some((value) => value !== null && valuesEqual(value, reading))) return false;
  }
  return true;
}

/** The one library recording (with its record) that this dive's per-tank pressures upgrade, if exactly one. */
export function findUpgrade(incoming: Incoming, existing: readonly DiveRecord[], device: Device): { owner: DiveRecord; recording: Recording } | null {
  if (!incoming.upgrades || !incoming.profile) return null;
  const found: { owner: DiveRecord; recording: Recording }[] = [];
  for (const owner of existing) {
    if (!sameDiveTime(incoming, owner)) continue;
    for (const recording of deviceRecordings(owner, device)) {
      if (upgrades(recording.profile, incoming.profile)) found.push({ owner, recording });
    }
  }
  return found.length === 1 ? found[0]! : null;
}
