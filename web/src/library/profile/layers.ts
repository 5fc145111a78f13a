// The drawn channels of a profile (layers), their scales and colours, and the lanes they are stacked in.

import { type Quantity, toDisplay, unit } from "../../preferences/units";
import type { ProfileDocument } from "../model";

export type Look = "light" | "dark";

export interface Layer {
  column: string;
  index: number;
  group: string;
  label: string;
  unit: string;
  /** The unit conversion of readings and axis labels; oxygen values stay in bar. */
  quantity: Quantity | null;
  min: number;
  max: number;
  deco: boolean;
  depth: boolean;
  oxygen: boolean;
  /** Drawn as steps and dashed: a target or a ceiling, not a measurement. */
  stepped: boolean;
  colors: Record<Look, string>;
}

const palette: Record<string, Record<Look, string>> = {
  depth: { light: "#287985", dark: "#80d1ce" },
  deco: { light: "#b64a30", dark: "#f3a18c" },
  pressure: { light: "#a36a2b", dark: "#e5b475" },
  temperature: { light: "#7b68a1", dark: "#c1afe4" },
  setpoint: { light: "#555044", dark: "#f3eee2" },
  ppo2: { light: "#376b24", dark: "#a9df90" },
  "cell 1": { light: "#285aa0", dark: "#8fbfff" },
  "cell 2": { light: "#965019", dark: "#ffc78e" },
  "cell 3": { light: "#8c3778", dark: "#e7a8d6" },
};

const cells = /^ppo2Bar:([1-3])$/;

function isDrawn(column: string): boolean {
  return ["depthM", "decoStopDepthM", "temperatureC", "ppo2Bar", "setpointBar"].includes(column)
    || column.startsWith("pressureBar:") || cells.test(column);
}

const ceilTo = (value: number, step: number) => Math.ceil(value / step) * step;

function describe(column: string): Pick<Layer, "label" | "quantity" | "stepped"> & { paint: string } {
  if (column === "setpointBar") return { label: "Setpoint", quantity: null, stepped: true, paint: "setpoint" };
  if (column === "ppo2Bar") return { label: "PPO₂", quantity: null, stepped: false, paint: "ppo2" };
  const cell = cells.exec(column);
  if (cell) return { label: `O₂ cell ${cell[1]}`, quantity: null, stepped: false, paint: `cell ${cell[1]}` };
  if (column === "decoStopDepthM") return { label: "Deco stop", quantity: "depth", stepped: true, paint: "deco" };
  if (column === "depthM") return { label: "Depth", quantity: "depth", stepped: false, paint: "depth" };
  if (column.startsWith("pressureBar:")) {
    const cylinder = column.slice("pressureBar:".length).replace(/^cylinder-/, "");
    return { label: `Cylinder ${cylinder}`, quantity: "pressure", stepped: false, paint: "pressure" };
  }
  return { label: "Temperature", quantity: "temperature", stepped: false, paint: "temperature" };
}

/** One layer per drawn channel with a value; a deco channel that never rises above 0 is no layer. */
export function profileLayers(profile: ProfileDocument): Layer[] {
  const layers: Layer[] = [];
  profile.columns.forEach((column, index) => {
    if (!isDrawn(column)) return;
    let lowest = Infinity;
    let highest = -Infinity;
    for (const row of profile.samples) {
      const value = row[index];
      if (typeof value !== "number") continue;
      if (value < lowest) lowest = value;
      if (value > highest) highest = value;
    }
    if (highest === -Infinity) return;
    const deco = column === "decoStopDepthM";
    if (deco && highest <= 0) return;
    const depth = deco || column === "depthM";
    const oxygen = column === "ppo2Bar" || column === "setpointBar" || column.startsWith("ppo2Bar:");
    const pressure = column.startsWith("pressureBar:");
    const { label, quantity, stepped, paint } = describe(column);
    let min = 0;
    let max: number;
    if (oxygen) max = Math.max(0.5, ceilTo(highest, 0.5));
    else if (depth) max = Math.max(5, ceilTo(highest, 5));
    else if (pressure) max = Math.max(50, ceilTo(highest, 50));
    else {
      min = Math.floor(lowest - 1);
      max = Math.ceil(highest + 1);
    }
    layers.push({
      column, index, group: depth ? "depth" : oxygen ? "oxygen" : column, label,
      unit: oxygen || quantity === null ? "bar" : unit(quantity), quantity, min, max, deco, depth, oxygen, stepped,
      colors: palette[paint]!,
    });
  });
  return layers;
}

export interface Lane {
  group: string;
  top: number;
  height: number;
  min: number;
  max: number;
  /** Depth grows downward; every other lane grows upward. */
  downward: boolean;
  layers: Layer[];
}

const groupRank = (layer: Layer) => (layer.group === "depth" ? 0 : layer.group === "oxygen" ? 1 : 2);

/** The layers not hidden, depth first, then oxygen, then the rest, each keeping its order. */
export function visibleLayers(layers: readonly Layer[], hidden: ReadonlySet<string>): Layer[] {
  return layers.filter((layer) => !hidden.has(layer.column)).sort((a, b) => groupRank(a) - groupRank(b));
}

/** One lane per group of the visible layers; a lane's scale spans every layer of its group, hidden or not. */
export function profileLanes(layers: readonly Layer[], hidden: ReadonlySet<string>): Lane[] {
  const lanes: Lane[] = [];
  let top = 28;
  for (const layer of visibleLayers(layers, hidden)) {
    const lane = lanes.find((candidate) => candidate.group === layer.group);
    if (lane) {
      lane.layers.push(layer);
      continue;
    }
    const group = layers.filter((member) => member.group === layer.group);
    const height = layer.group === "depth" ? 240 : layer.group === "oxygen" ? 120 : 64;
    lanes.push({
      group: layer.group, top, height, downward: layer.group === "depth", layers: [layer],
      min: Math.min(...group.map((member) => member.min)), max: Math.max(...group.map((member) => member.max)),
    });
    top += height + 45;
  }
  return lanes;
}

export function laneY(lane: Lane, value: number): number {
  const span = lane.max - lane.min || 1;
  const share = lane.downward ? (value - lane.min) / span : (lane.max - value) / span;
  return lane.top + share * lane.height;
}

/** A reading in the diver's units: oxygen with two decimals, the rest with at most one. */
export function formatReading(layer: Layer, value: number | null | undefined): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return "—";
  if (layer.quantity === null) return value.toFixed(2);
  return String(Math.round(toDisplay(value, layer.quantity) * 10) / 10);
}
