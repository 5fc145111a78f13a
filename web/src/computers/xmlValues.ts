// The value readers of the XML dive formats: text, numbers and the unit rules that turn an exporter's
// "33 ft", "3000 psi" or "0:30 min" into metres, bar and seconds. Unit words are compared lower-cased.

import type { DiveMode, ProfileEvent } from "../library/model";
import { valueOf, type XmlNode, type XmlValue } from "./xmlTree";

/** A string trimmed, an element's text; empty counts as absent. */
export function text(value: XmlValue | number): string | undefined {
  const raw = typeof value === "number" ? String(value) : typeof value === "string" ? value : value?.text;
  const trimmed = raw?.trim();
  return trimmed ? trimmed : undefined;
}

export function firstText(...values: XmlValue[]): string | undefined {
  for (const value of values) {
    const found = text(value);
    if (found !== undefined) return found;
  }
  return undefined;
}

/** The first of the named attributes or children of `node` whose text is present. */
export function first(node: XmlNode | undefined, names: readonly string[]): XmlValue {
  if (!node) return undefined;
  for (const name of names) {
    const value = valueOf(node, name);
    if (text(value) !== undefined) return value;
  }
  return undefined;
}

const numberPattern = /[+-]?\d+(?:\.\d+)?/;

function numberIn(raw: string): number | undefined {
  const match = numberPattern.exec(raw.replace(",", "."));
  return match ? Number(match[0]) : undefined;
}

export function number(value: XmlValue): number | undefined {
  const raw = text(value);
  return raw === undefined ? undefined : numberIn(raw);
}

/** The lower-cased text with its number, when both are there. */
function measured(value: XmlValue): { unit: string; n: number } | undefined {
  const raw = text(value);
  const n = raw === undefined ? undefined : numberIn(raw);
  return n === undefined ? undefined : { unit: raw!.toLowerCase(), n };
}

// The unit letters read as words ("75 f", "300 k", "12 l", "1 h"), each pattern made once.
const wordPatterns = new Map(["f", "k", "l", "h"].map((word) => [word, new RegExp(`(^|[^a-z])${word}([^a-z]|$)`)]));
const hasWord = (unit: string, word: "f" | "k" | "l" | "h"): boolean => wordPatterns.get(word)!.test(unit);
const hasLetter = (unit: string): boolean => /\p{L}/u.test(unit);

export function metres(value: XmlValue): number | undefined {
  const read = measured(value);
  if (!read) return undefined;
  return read.unit.includes("ft") || read.unit.includes("feet") ? read.n * 0.3048 : read.n;
}

export function celsius(value: XmlValue): number | undefined {
  const read = measured(value);
  if (!read) return undefined;
  const { unit, n } = read;
  if (unit.includes("°f") || hasWord(unit, "f")) return ((n - 32) * 5) / 9;
  if (unit.includes("kelvin") || hasWord(unit, "k") || (!hasLetter(unit) && !unit.includes("°") && n > 100)) return n - 273.15;
  return n;
}

export function bar(value: XmlValue): number | undefined {
  const read = measured(value);
  if (!read) return undefined;
  const { unit, n } = read;
  if (unit.includes("psi")) return n * 0.0689476;
  if ((unit.includes("pa") && !unit.includes("bar")) || (!hasLetter(unit) && n > 10_000)) return n / 100_000;
  return n;
}

/** A tank's inner volume; cubic feet of gas need the working pressure in bar to become litres. */
export function litres(value: XmlValue, workingPressureBar: number | undefined): number | undefined {
  const read = measured(value);
  if (!read) return undefined;
  const { unit, n } = read;
  if (unit.includes("cuft") || unit.includes("ft3") || unit.includes("ft³")) {
    return workingPressureBar !== undefined && workingPressureBar > 0 ? (n * 28.3168) / workingPressureBar : undefined;
  }
  if (unit.includes("liter") || unit.includes("litre") || hasWord(unit, "l")) return n;
  return n <= 1 ? n * 1000 : n;
}

/** A gas fraction; above 1 it is a percentage. */
export function fraction(value: XmlValue, fallback: number): number {
  const n = number(value);
  if (n === undefined) return fallback;
  return n > 1 ? n / 100 : n;
}

export type DurationUnit = "minutes" | "seconds";

export function seconds(value: XmlValue, defaultUnit: DurationUnit): number | undefined {
  const raw = text(value);
  if (raw === undefined) return undefined;
  const unit = raw.toLowerCase();
  if (unit.includes(":")) {
    const parts = [...unit.replace(/,/g, ".").matchAll(/\d+(?:\.\d+)?/g)].map((match) => Number(match[0]));
    // A leading minus sign marks a time before the dive's start, which sample merging drops.
    const sign = unit.startsWith("-") ? -1 : 1;
    if (parts.length >= 3) {
      const [h, m, s] = parts.slice(-3) as [number, number, number];
      return sign * Math.round(h * 3600 + m * 60 + s);
    }
    if (parts.length === 2) return sign * Math.round(parts[0]! * 60 + parts[1]!);
  }
  const n = numberIn(raw);
  if (n === undefined) return undefined;
  if (unit.includes("hour") || hasWord(unit, "h")) return Math.round(n * 3600);
  if (unit.includes("min")) return Math.round(n * 60);
  if (unit.includes("ms")) return Math.round(n / 1000);
  return Math.round(defaultUnit === "minutes" ? n * 60 : n);
}

export interface StartTime {
  /** UTC text, without milliseconds when they are zero. */
  startedAt: string;
  /** The wall-clock start as written, YYYY-MM-DDTHH:MM:SS, when the text has that form. */
  local: string | undefined;
  offsetKnown: boolean;
}

export const assumedUtcWarning = "The source did not include a timezone; UTC was assumed.";

const isoPattern = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(\.\d+)?)?(Z|[+-]\d{2}:\d{2})$/i;
const localPattern = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}$/;

export function utcText(ms: number): string {
  return new Date(ms).toISOString().replace(".000Z", "Z");
}

/** A start time; a text without a zone reads as UTC (the caller adds the warning when `offsetKnown` is false). */
export function startTime(value: XmlValue): StartTime | undefined {
  const raw = text(value);
  if (raw === undefined) return undefined;
  const normalised = raw.replace(/\s/, "T");
  const offsetKnown = /z/i.test(normalised) || /[+-]\d{2}:?\d{2}$/.test(normalised);
  const local = localPattern.test(normalised.slice(0, 19)) ? normalised.slice(0, 19) : undefined;
  const zoned = offsetKnown ? normalised.replace(/([+-]\d{2})(\d{2})$/, "$1:$2") : `${normalised}Z`;
  const match = isoPattern.exec(zoned);
  if (!match) return undefined;
  const [year, month, day, hour, minute, second = 0] = match.slice(1, 7).map((part) => Number(part ?? 0)) as number[];
  const wall = Date.UTC(year!, month! - 1, day!, hour!, minute!, second);
  const check = new Date(wall);
  // Month 13, 31 February and hour 24 roll over in Date.UTC; they are not times.
  if (year! < 1 || check.getUTCMonth() !== month! - 1 || check.getUTCDate() !== day! || check.getUTCHours() !== hour! ||
      check.getUTCMinutes() !== minute! || check.getUTCSeconds() !== second) return undefined;
  const ms = Date.parse(zoned.toUpperCase());
  if (Number.isNaN(ms)) return undefined;
  return { startedAt: utcText(ms), local, offsetKnown };
}

export function diveMode(value: XmlValue): DiveMode {
  const mode = text(value)?.toLowerCase() ?? "";
  if (mode.includes("freediv") || mode.includes("apnea")) return "freedive";
  if (mode.includes("scr") || mode.includes("semi")) return "scr";
  if (mode.includes("ccr") || mode.includes("closed")) return "ccr";
  if (mode.includes("gauge")) return "gauge";
  return "open-circuit";
}

export function eventType(value: XmlValue): ProfileEvent["type"] {
  const name = (text(value) ?? "").toLowerCase().replace(/[_-]/g, " ");
  if (name.includes("gas") && (name.includes("change") || name.includes("switch"))) return "gas-change";
  if (name.includes("bookmark") || name.includes("marker")) return "bookmark";
  if (name.includes("deco")) return "deco";
  if (name.includes("alarm") || name.includes("warning")) return "alarm";
  if (name.includes("mode") && name.includes("change")) return "mode-change";
  return "unknown";
}
