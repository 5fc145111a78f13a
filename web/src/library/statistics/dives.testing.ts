// Test dives holding only the fields the statistics read; the rest of a record does not matter to them.

import type { DiveRecord } from "../model";

export interface Shape {
  date?: string;
  depth?: number;
  seconds?: number;
  site?: string;
  region?: string;
  mode?: string;
  water?: { min: number; max: number } | null;
}

let next = 0;
export function dive({ date = "2021-05-01", depth = 18, seconds = 2400, site, region, mode = "open-circuit", water = null }: Shape = {}): DiveRecord {
  next += 1;
  return {
    id: `dive-${String(next).padStart(3, "0")}`,
    sourceStartedAtLocal: `${date}T10:00:00`,
    sidecar: {
      title: `Dive ${next}`,
      dive: { startedAt: `${date}T10:00:00Z`, durationSeconds: seconds, maxDepthM: depth, mode, waterTemperatureC: water },
      site: site === undefined ? null : { name: site, region, sharePosition: false },
    },
  } as unknown as DiveRecord;
}

