// The quick view's miniature of a dive's primary profile: 300 × 115 units from at most 180 reduced points.

import { formatWithUnit } from "../../preferences/units";
import { type DiveRecord, primaryProfile } from "../model";
import { lastElapsed } from "../profile/choices";
import { reduceProfileColumn } from "../profile/reduce";

export interface MiniProfile {
  /** One segment per stretch without missing depths: the line and its area closed down to y = 95. */
  segments: { line: string; area: string }[];
  minutesLabels: [string, string, string];
  label: string;
}

export const noDepthText = "No depth recording available.";

const two = (value: number) => Math.round(value * 100) / 100;

export function miniProfile(record: DiveRecord): MiniProfile | null {
  const profile = primaryProfile(record);
  if (!profile || profile.samples.length === 0) return null;
  const depth = profile.columns.indexOf("depthM");
  if (depth < 0 || !profile.columns.includes("elapsedSeconds")) return null;
  const duration = lastElapsed(profile);
  const points = reduceProfileColumn(profile, depth, 0, duration, 180);
  const scale = Math.max(1, ...points.map((point) => point.value ?? 0));
  const segments: { line: string; area: string }[] = [];
  let current: { x: number; y: number }[] = [];
  const close = () => {
    if (current.length === 0) return;
    const line = current.map(({ x, y }, k) => `${k ? "L" : "M"}${two(x)},${two(y)}`).join(" ");
    segments.push({ line, area: `${line} L${two(current[current.length - 1]!.x)},95 L${two(current[0]!.x)},95 Z` });
    current = [];
  };
  for (const point of points) {
    if (point.value === null) close();
    else current.push({ x: 2 + (point.time / Math.max(1, duration)) * 296, y: 5 + (point.value / scale) * 90 });
  }
  close();
  const minutes = Math.round(duration / 60);
  return {
    segments,
    minutesLabels: ["0 min", `${Math.round(duration / 120)} min`, `${minutes} min`],
    label: `Depth profile, ${minutes} minutes, ${formatWithUnit(scale, "depth")} maximum recorded depth`,
  };
}
