// The named channels of a profile table: which names exist, the range of each, and the canonical column order.

import { requireArray, requireId, requireString } from "./primitives";
import { invalid } from "./validationError";

export interface Channel {
  /** Sort key compared as text: the canonical column order. */
  sortKey: string;
  min: number;
  max: number;
  nullable: boolean;
  /** The cylinder a pressure channel belongs to. */
  cylinderId?: string;
}

const fixed: Record<string, Channel> = {
  elapsedSeconds: { sortKey: "0", min: 0, max: 31_536_000, nullable: false },
  depthM: { sortKey: "1", min: 0, max: 10_000, nullable: false },
  temperatureC: { sortKey: "2", min: -5, max: 50, nullable: true },
  decoStopDepthM: { sortKey: "4", min: 0, max: 10_000, nullable: true },
  ppo2Bar: { sortKey: "5:0", min: 0, max: 10, nullable: true },
  "ppo2Bar:1": { sortKey: "5:1", min: 0, max: 10, nullable: true },
  "ppo2Bar:2": { sortKey: "5:2", min: 0, max: 10, nullable: true },
  "ppo2Bar:3": { sortKey: "5:3", min: 0, max: 10, nullable: true },
  setpointBar: { sortKey: "6", min: 0, max: 10, nullable: true },
};

export const pressurePrefix = "pressureBar:";

/** The cylinder id of a pressure channel name, or null for any other name. */
export function pressureCylinder(name: string): string | null {
  return name.startsWith(pressurePrefix) ? name.slice(pressurePrefix.length) : null;
}

/** The channel a name denotes, or null when the name is none of them (unchecked). */
export function channelOf(name: string): Channel | null {
  if (Object.hasOwn(fixed, name)) return fixed[name] ?? null;
  const cylinderId = pressureCylinder(name);
  if (cylinderId === null) return null;
  return { sortKey: `3:${cylinderId}`, min: 0, max: 500, nullable: true, cylinderId };
}

/** The column's sort key; unknown names sort after every channel. */
export function columnSortKey(name: string): string {
  return channelOf(name)?.sortKey ?? `9:${name}`;
}

/** Compares two column names by their sort keys as text. */
export function compareColumns(a: string, b: string): number {
  const ka = columnSortKey(a);
  const kb = columnSortKey(b);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

/** A channel name as a column or descriptor entry: known, and a pressure channel names a known cylinder. */
export function requireChannel(value: unknown, path: string, cylinderIds: ReadonlySet<string>): Channel {
  const name = requireString(value, path, 96);
  const channel = channelOf(name);
  if (!channel) invalid(path, "is not a supported profile channel");
  if (channel.cylinderId !== undefined) {
    requireId(channel.cylinderId, path);
    if (!cylinderIds.has(channel.cylinderId)) invalid(path, "references an unknown cylinder");
  }
  return channel;
}

/** A column list: at most 41 known channels, elapsedSeconds and depthM first, no repeats. */
export function requireColumns(value: unknown, path: string, cylinderIds: ReadonlySet<string>): string[] {
  const list = requireArray(value, path, 41);
  list.forEach((name, index) => requireChannel(name, `${path}[${index}]`, cylinderIds));
  const names = list as string[];
  if (names.length < 2 || names[0] !== "elapsedSeconds" || names[1] !== "depthM") {
    invalid(path, "must begin with elapsedSeconds and depthM");
  }
  if (new Set(names).size !== names.length) invalid(path, "must not contain duplicates");
  return [...names];
}
