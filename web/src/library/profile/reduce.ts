// Reading a profile at a moment and thinning one of its channels for drawing. A long recording has far more
// samples than a chart has pixels; the reduction keeps each stretch's extremes and every gap's edges, so the
// drawn line keeps the dive's shape and never bridges a missing stretch.

import type { ProfileDocument, SampleValue } from "../model";

export interface ProfilePoint {
  time: number;
  value: SampleValue;
}

export const defaultPointBudget = 1000;

function elapsed(profile: ProfileDocument, index: number): number {
  return profile.samples[index]?.[0] ?? 0;
}

/** The sample whose elapsed time is nearest to the seconds; at equal distance the earlier sample wins. */
export function nearestSampleIndex(profile: ProfileDocument, seconds: number): number {
  const samples = profile.samples;
  if (samples.length === 0) return 0;
  let low = 0;
  let high = samples.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (elapsed(profile, middle) < seconds) low = middle + 1;
    else high = middle;
  }
  if (low === samples.length) return samples.length - 1;
  if (low > 0 && seconds - elapsed(profile, low - 1) <= elapsed(profile, low) - seconds) return low - 1;
  return low;
}

/** The column's values over [from, to] in at most about `budget` points plus the edges of every gap. */
export function reduceProfileColumn(
  profile: ProfileDocument, column: number, from: number, to: number, budget = defaultPointBudget,
): ProfilePoint[] {
  const samples = profile.samples;
  if (samples.length === 0) return [];
  const value = (index: number): SampleValue => samples[index]?.[column] ?? null;
  const first = Math.max(0, nearestSampleIndex(profile, from) - 1);
  const last = Math.min(samples.length - 1, nearestSampleIndex(profile, to) + 1);
  const size = Math.max(1, Math.ceil((last - first + 1) / (budget / 4)));
  // Marks instead of a set: the kept indices come out in ascending order without a sort.
  const marks = new Uint8Array(last - first + 1);
  const kept = { add(index: number) { marks[index - first] = 1; return kept; } };
  kept.add(first).add(last);
  for (let start = first; start <= last; start += size) {
    const end = Math.min(start + size - 1, last);
    kept.add(start).add(end);
    let lowest = -1;
    let highest = -1;
    for (let index = start; index <= end; index += 1) {
      const current = value(index);
      if (current === null) {
        // The first missing sample of a gap, with the present samples on both sides of it.
        if (index === first || value(index - 1) !== null) {
          kept.add(index);
          if (index > first) kept.add(index - 1);
        }
        if (index < last && value(index + 1) !== null) kept.add(index + 1);
        continue;
      }
      if (lowest < 0 || current < (value(lowest) as number)) lowest = index;
      if (highest < 0 || current > (value(highest) as number)) highest = index;
    }
    if (lowest >= 0) kept.add(lowest).add(highest);
  }
  const points: ProfilePoint[] = [];
  marks.forEach((mark, offset) => {
    if (mark) points.push({ time: elapsed(profile, first + offset), value: value(first + offset) });
  });
  return points;
}
