// Fuses two profiles of one dive into one table: the richer profile leads, columns are joined, samples
// are joined by time with the leader's values first, and events are united.

import { canonicalJson } from "./canonical";
import { compareColumns } from "./channels";
import { checkProfile, maxEvents, maxSamples } from "./profile";
import type { ProfileDocument, SampleValue } from "./types";
import { valuesEqual } from "./valuesEqual";

export const maxColumns = 41;

/** Extra channels weigh most, then events, then filled values, then samples. */
export function profileRichness(profile: ProfileDocument): number {
  const extraColumns = profile.columns.filter((name) => name !== "elapsedSeconds" && name !== "depthM").length;
  const filled = profile.samples.reduce((count, sample) => count + sample.filter((value) => value != null).length, 0);
  return extraColumns * 1_000_000 + (profile.events?.length ?? 0) * 100_000 + filled * 10 + profile.samples.length;
}

/** `count` rows spread evenly over the list, always keeping the first and the last. */
export function thinRows<T>(rows: readonly T[], count: number): T[] {
  if (rows.length <= count) return [...rows];
  return Array.from({ length: count }, (_, k) => rows[Math.round((k * (rows.length - 1)) / (count - 1))]!);
}

/** The fused profile, already checked; null when neither side has one. Throws when even two samples fail. */
export function fuseProfiles(
  existing: ProfileDocument | null, incoming: ProfileDocument | null, cylinderIds: ReadonlySet<string>,
): ProfileDocument | null {
  if (!existing || !incoming) {
    const only = existing ?? incoming;
    return only ? checkProfile(only, cylinderIds).profile : null;
  }
  if (valuesEqual(existing, incoming)) return existing;
  const [leader, other] = profileRichness(incoming) > profileRichness(existing) ? [incoming, existing] : [existing, incoming];
  const columns = [...leader.columns];
  for (const name of other.columns) if (!columns.includes(name) && columns.length < maxColumns) columns.push(name);
  columns.sort(compareColumns);

  const rows = new Map<number, SampleValue[]>();
  for (const profile of [leader, other]) {
    const targets = profile.columns.map((name) => columns.indexOf(name));
    const time = profile.columns.indexOf("elapsedSeconds");
    for (const sample of profile.samples) {
      const at = sample[time];
      if (typeof at !== "number") continue;
      const row = rows.get(at) ?? columns.map(() => null);
      targets.forEach((target, index) => {
        const value = sample[index];
        if (target >= 0 && row[target] == null && value != null) row[target] = value;
      });
      rows.set(at, row);
    }
  }
  const samples = thinRows([...rows.entries()].sort((a, b) => a[0] - b[0]).map(([, row]) => row), maxSamples);
  const lastTime = samples[samples.length - 1]?.[0] ?? 0;
  const seen = new Set<string>();
  const events = [...(leader.events ?? []), ...(other.events ?? [])]
    .filter((event) => {
      const text = canonicalJson(event);
      if (seen.has(text)) return false;
      seen.add(text);
      return true;
    })
    .sort((a, b) => a.atSeconds - b.atSeconds)
    .filter((event) => event.atSeconds <= (lastTime ?? 0))
    .slice(0, maxEvents);
  return checkWithThinning({ schemaVersion: 1, columns, samples, events }, cylinderIds);
}

/** Checks the fused table; a table too large is thinned to 80 % and checked again, down to two samples. */
function checkWithThinning(profile: ProfileDocument, cylinderIds: ReadonlySet<string>): ProfileDocument {
  let candidate = profile;
  for (;;) {
    try {
      return checkProfile(candidate, cylinderIds).profile;
    } catch (error) {
      if (candidate.samples.length <= 2) throw error;
      candidate = { ...candidate, samples: thinRows(candidate.samples, Math.max(2, Math.floor(0.8 * candidate.samples.length))) };
    }
  }
}
