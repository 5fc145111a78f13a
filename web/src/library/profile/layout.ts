// The chart's geometry: lanes, grids, axis labels, lines and events for one window and width, computed once;
// the cursor is placed over that result separately, so a pointer move recomputes no line.

import { toDisplay } from "../../preferences/units";
import type { ProfileDocument } from "../model";
import { labelWidth } from "./chartText";
import { formatClock } from "./format";
import { type Lane, type Layer, laneY, type Look, profileLanes, visibleLayers } from "./layers";
import { reduceProfileColumn } from "./reduce";

export interface TimeWindow {
  start: number;
  end: number;
}

export interface ChartLine {
  column: string;
  path: string;
  color: string;
  stepped: boolean;
}

export interface ChartLayout {
  width: number;
  height: number;
  /** The plot area runs from x = plotLeft to x = plotRight; the value labels end at valueLabelX. */
  plotLeft: number;
  plotRight: number;
  valueLabelX: number;
  window: TimeWindow;
  lanes: Lane[];
  visible: Layer[];
  timeGrid: { x: number; label: string }[];
  /** An axis title in its layer's colour (made readable on the look's panel by the drawing). */
  axes: { title: string; color: string; x: number; y: number; values: { y: number; label: string }[] }[];
  lines: ChartLine[];
  events: { x: number; title: string }[];
}

/** The plot's left edge when every value label fits before it. */
export const minimumPlotLeft = 44;
/** The gap between a value label's end and the plot. */
const labelGap = 10;
export const emptyChartText = "Select a data layer to explore the recording.";

const two = (value: number) => Math.round(value * 100) / 100;

type Frame = Pick<ChartLayout, "plotLeft" | "plotRight" | "window">;

export function chartX(layout: Frame, seconds: number): number {
  const { start, end } = layout.window;
  return layout.plotLeft + ((seconds - start) / Math.max(1, end - start)) * (layout.plotRight - layout.plotLeft);
}

/** The seconds under an x position, kept within the window. */
export function chartSeconds(layout: Frame, x: number): number {
  const { start, end } = layout.window;
  const share = (x - layout.plotLeft) / Math.max(1, layout.plotRight - layout.plotLeft);
  return Math.min(end, Math.max(start, start + share * (end - start)));
}

function axisLabel(layer: Layer, value: number): string {
  if (layer.quantity === null) return String(two(value));
  return String(Math.round(toDisplay(value, layer.quantity) * 10) / 10);
}

function linePath(points: { x: number; y: number | null }[], stepped: boolean): string {
  let path = "";
  let previous: { x: number; y: number } | null = null;
  for (const { x, y } of points) {
    if (y === null) {
      previous = null;
      continue;
    }
    const at = `${two(x)},${two(y)}`;
    if (!previous) path += `${path ? " " : ""}M${at}`;
    else if (stepped) path += ` L${two(x)},${two(previous.y)} L${at}`;
    else path += ` L${at}`;
    previous = { x, y };
  }
  return path;
}

export function layoutChart(
  profile: ProfileDocument, layers: readonly Layer[], hidden: ReadonlySet<string>, window: TimeWindow, width: number,
  look: Look, showEvents = true,
): ChartLayout {
  const visible = visibleLayers(layers, hidden);
  const lanes = profileLanes(layers, hidden);
  const last = lanes[lanes.length - 1];
  const height = last ? Math.max(110, last.top + last.height + 55) : 110;
  const valueAxes = lanes.map((lane) => {
    const layer = lane.layers[0]!;
    const middle = (lane.min + lane.max) / 2;
    return { lane, layer, values: [lane.min, middle, lane.max].map((value) => ({ y: laneY(lane, value), label: axisLabel(layer, value) })) };
  });
  // The value axis is as wide as its longest label ("2900.8" psi does not fit the usual 34 units).
  const widest = Math.max(0, ...valueAxes.flatMap((axis) => axis.values.map((value) => labelWidth(value.label))));
  const plotLeft = Math.max(minimumPlotLeft, Math.ceil(widest) + 4 + labelGap);
  const plotRight = Math.max(plotLeft + 1, width - 25);
  const frame = { plotLeft, plotRight, window };
  const timeGrid = Array.from({ length: 7 }, (_, k) => {
    const seconds = window.start + ((window.end - window.start) * k) / 6;
    return { x: chartX(frame, seconds), label: formatClock(seconds) };
  });
  const axes = valueAxes.map(({ lane, layer, values }) => {
    const name = lane.group === "oxygen" ? "PPO₂" : layer.label.toUpperCase();
    return {
      title: `${name} / ${layer.unit}${lane.group === "depth" ? " ↓" : ""}`, color: layer.colors[look], x: plotLeft,
      y: lane.top - 9, values,
    };
  });
  const lines = lanes.flatMap((lane) => lane.layers.map((layer) => {
    const points = reduceProfileColumn(profile, layer.index, window.start, window.end, 1000).map((point) => ({
      x: chartX(frame, point.time), y: typeof point.value === "number" ? laneY(lane, point.value) : null,
    }));
    return { column: layer.column, path: linePath(points, layer.stepped), color: layer.colors[look], stepped: layer.stepped };
  }));
  const events = !showEvents ? [] : (profile.events ?? [])
    .filter((event) => event.atSeconds >= window.start && event.atSeconds <= window.end)
    .map((event) => ({ x: chartX(frame, event.atSeconds), title: `${event.type} at ${formatClock(event.atSeconds)}` }));
  return { width, height, plotLeft, plotRight, valueLabelX: plotLeft - labelGap, window, lanes, visible, timeGrid, axes, lines, events };
}

export interface CursorMarks {
  x: number;
  dots: { x: number; y: number; color: string }[];
}

/** The cursor over a laid-out chart: a dot on every visible layer with a value at the sample. */
export function cursorMarks(layout: ChartLayout, profile: ProfileDocument, index: number, look: Look): CursorMarks | null {
  const row = profile.samples[index];
  if (!row) return null;
  const seconds = row[0] ?? 0;
  if (seconds < layout.window.start || seconds > layout.window.end) return null;
  const x = chartX(layout, seconds);
  const dots = layout.lanes.flatMap((lane) => lane.layers.flatMap((layer) => {
    const value = row[layer.index];
    return typeof value === "number" ? [{ x, y: laneY(lane, value), color: layer.colors[look] }] : [];
  }));
  return { x, dots };
}

export const windowSeconds = 600;

/** The ten-minute window around the cursor, kept within the dive. */
export function tenMinuteWindow(duration: number, cursorSeconds: number): TimeWindow {
  const start = Math.max(0, Math.min(duration - windowSeconds, cursorSeconds - 300));
  return { start, end: start + windowSeconds };
}

/** The window moved half its length earlier or later, never past either end of the dive. */
export function panWindow(window: TimeWindow, duration: number, direction: -1 | 1): TimeWindow {
  const start = direction < 0
    ? Math.max(0, window.start - 300)
    : Math.max(0, Math.min(duration - windowSeconds, window.start + 300));
  return { start, end: start + windowSeconds };
}
