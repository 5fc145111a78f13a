// The chart's text: the panel each look draws on, the colour every label takes so that it stays readable
// there, and the width a label needs (the value axis is made as wide as its longest label).

import type { Look } from "./layers";

/** The panel under the chart and the theme's text colour on it, per look. */
export const chartPanels: Record<Look, { background: string; text: string }> = {
  dark: { background: "#14120e", text: "#e8e1d1" },
  light: { background: "#f9f5ed", text: "#312e27" },
};

/** Normal-sized text needs this contrast with its background to be read easily. */
export const minimumTextContrast = 4.5;

function relativeLuminance(hex: string): number {
  const value = Number.parseInt(hex.replace(/^#/, ""), 16);
  const [r, g, b] = [value >> 16, (value >> 8) & 255, value & 255].map((channel) => {
    const c = channel / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
}

/** The contrast ratio of two "#rrggbb" colours, from 1 (the same) to 21 (black on white). */
export function contrastRatio(a: string, b: string): number {
  const [light, dark] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x) as [number, number];
  return (light + 0.05) / (dark + 0.05);
}

/**
 * The fill of a label drawn in a layer's colour: that colour where it is readable on the look's panel,
 * else the panel's text colour (some of the light look's layer colours are too pale for text).
 */
export function readableFill(color: string, look: Look): string {
  const panel = chartPanels[look];
  return contrastRatio(color, panel.background) >= minimumTextContrast ? color : panel.text;
}

/** The chart's text size, in the chart's own units (one unit is one pixel at the measured width). */
export const chartFontSize = 11;

// Advances in ems, rounded up from the widest of the usual sans-serif faces, so that a label is never
// measured short: digits are all one width, "." and "," narrow, everything else as wide as a digit.
const narrow = new Set([".", ",", ":", " "]);

/** The width a label of the chart's text takes, in chart units: an upper bound, never short. */
export function labelWidth(text: string, fontSize = chartFontSize): number {
  let ems = 0;
  for (const character of text) ems += narrow.has(character) ? 0.34 : character === "-" || character === "−" ? 0.4 : 0.64;
  return ems * fontSize;
}
