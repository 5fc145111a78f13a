// Pairs the cylinders of a re-imported dive with the stored ones, so that one physical cylinder stays one
// entry and its pressure channels and gas changes follow it. Pairing never fails: beyond 32 cylinders the
// extra ones are dropped, with their channels.

import { pressureCylinder, pressurePrefix } from "./channels";
import { withoutUndefined } from "./primitives";
import type { Cylinder, DiveRecord, ProfileDocument } from "./types";

export const maxCylinders = 32;

export interface CylinderPairing {
  cylinders: Cylinder[];
  /** Incoming cylinder id to the id it has in the merged list. */
  cylinderMap: Map<string, string>;
  explicitGasCylinderIds: string[];
}

const isAir = (cylinder: Cylinder): boolean => cylinder.gas.o2Fraction === 0.21 && cylinder.gas.heFraction === 0;

/** Whether the record's source stated this cylinder's gas, rather than a default. */
export function hasExplicitGas(record: DiveRecord, cylinder: Cylinder): boolean {
  const listed = record.explicitGasCylinderIds;
  return listed ? listed.includes(cylinder.id) : cylinder.gas != null && !isAir(cylinder);
}

const present = (value: number | null | undefined): value is number => typeof value === "number";
const close = (a: number | null | undefined, b: number | null | undefined, limit: number): boolean =>
  present(a) && present(b) && Math.abs(a - b) <= limit;

/** How well an incoming cylinder fits a stored one: negative when gas or volume rule the pair out. */
export function pairScore(existing: Cylinder, existingExplicit: boolean, incoming: Cylinder, incomingExplicit: boolean): number {
  let score = 0;
  if (existingExplicit && incomingExplicit) {
    const o2 = Math.abs(existing.gas.o2Fraction - incoming.gas.o2Fraction);
    const he = Math.abs(existing.gas.heFraction - incoming.gas.heFraction);
    if (o2 > 0.01 || he > 0.01) return -100;
    score += 8;
  }
  if (present(existing.volumeL) && present(incoming.volumeL)) {
    if (Math.abs(existing.volumeL - incoming.volumeL) > Math.max(0.5, 0.08 * existing.volumeL)) return -50;
    score += 6;
  }
  if (close(existing.workingPressureBar, incoming.workingPressureBar, 10)) score += 2;
  if (close(existing.startPressureBar, incoming.startPressureBar, 15)) score += 1;
  if (close(existing.endPressureBar, incoming.endPressureBar, 15)) score += 1;
  return score;
}

/** `id-<n>` with the first free n from 2, the id shortened so the result still fits the 64-character id rule. */
function suffixedId(id: string, taken: ReadonlySet<string>): string {
  for (let n = 2; ; n += 1) {
    const suffix = `-${n}`;
    const candidate = `${id.slice(0, 64 - suffix.length)}${suffix}`;
    if (!taken.has(candidate)) return candidate;
  }
}

export function pairCylinders(existing: DiveRecord, incoming: DiveRecord): CylinderPairing {
  const stored = existing.sidecar.cylinders;
  const arriving = incoming.sidecar.cylinders;
  const storedExplicit = stored.map((cylinder) => hasExplicitGas(existing, cylinder));
  const arrivingExplicit = arriving.map((cylinder) => hasExplicitGas(incoming, cylinder));
  const partner = new Map<number, number>(); // incoming index to existing index
  const taken = new Set<number>();
  const pair = (r: number, n: number) => { partner.set(r, n); taken.add(n); };

  const scored = arriving.flatMap((cylinder, r) => stored.map((candidate, n) => ({
    r, n, score: pairScore(candidate, storedExplicit[n]!, cylinder, arrivingExplicit[r]!),
  })));
  // Highest score first; the sort is stable, so equal scores keep incoming, then existing, order.
  for (const { r, n } of scored.filter((entry) => entry.score > 0).sort((a, b) => b.score - a.score)) {
    if (!partner.has(r) && !taken.has(n)) pair(r, n);
  }
  arriving.forEach((cylinder, r) => {
    if (partner.has(r)) return;
    const sameId = stored.findIndex((candidate, n) => !taken.has(n) && candidate.id === cylinder.id &&
      pairScore(candidate, storedExplicit[n]!, cylinder, arrivingExplicit[r]!) >= 0);
    if (sameId >= 0) return pair(r, sameId);
    const unspecified = !arrivingExplicit[r] && !present(cylinder.volumeL) && !present(cylinder.workingPressureBar);
    if (unspecified && r < stored.length && !taken.has(r)) pair(r, r);
  });

  const cylinders = [...stored];
  const cylinderMap = new Map<string, string>();
  const explicit = new Set(existing.explicitGasCylinderIds ?? []);
  arriving.forEach((cylinder, r) => {
    const n = partner.get(r);
    let id: string;
    if (n === undefined) {
      if (cylinders.length >= maxCylinders) return;
      const ids = new Set(cylinders.map((entry) => entry.id));
      id = ids.has(cylinder.id) ? suffixedId(cylinder.id, ids) : cylinder.id;
      cylinders.push({ ...cylinder, id });
    } else {
      const base = stored[n]!;
      id = base.id;
      cylinders[n] = {
        ...base, ...cylinder, id,
        gas: arrivingExplicit[r] ? cylinder.gas : base.gas,
        volumeL: cylinder.volumeL ?? base.volumeL,
        workingPressureBar: cylinder.workingPressureBar ?? base.workingPressureBar,
        startPressureBar: cylinder.startPressureBar ?? base.startPressureBar,
        endPressureBar: cylinder.endPressureBar ?? base.endPressureBar,
      };
    }
    cylinderMap.set(cylinder.id, id);
    if (arrivingExplicit[r]) explicit.add(id);
  });
  return { cylinders: cylinders.map(withoutUndefined), cylinderMap, explicitGasCylinderIds: [...explicit] };
}

/** The profile with pressure columns and gas-change cylinders renamed by the map; unmapped ones are dropped. */
export function remapProfileCylinders(profile: ProfileDocument | null, cylinderMap: ReadonlyMap<string, string>): ProfileDocument | null {
  if (!profile) return null;
  const keep: number[] = [];
  const columns: string[] = [];
  profile.columns.forEach((name, index) => {
    const cylinderId = pressureCylinder(name);
    if (cylinderId === null) {
      keep.push(index);
      columns.push(name);
    } else if (cylinderMap.has(cylinderId)) {
      keep.push(index);
      columns.push(`${pressurePrefix}${cylinderMap.get(cylinderId)}`);
    }
  });
  // Nothing renamed or dropped: the profile as it is, without copying its samples.
  const unchanged = keep.length === profile.columns.length && columns.every((name, index) => name === profile.columns[index]) &&
    (profile.events ?? []).every((event) => event.cylinderId == null || cylinderMap.get(event.cylinderId) === event.cylinderId);
  if (unchanged) return profile;
  const samples = profile.samples.map((sample) => keep.map((index) => sample[index] ?? null));
  const events = profile.events?.flatMap((event) => {
    if (event.cylinderId == null) return [event];
    const mapped = cylinderMap.get(event.cylinderId);
    return mapped === undefined ? [] : [{ ...event, cylinderId: mapped }];
  });
  return { ...profile, columns, samples, ...(events === undefined ? {} : { events }) };
}
