// Conversions between the library's metric values and the diver's measurement system, and number formatting.
// The library always holds metres, degrees Celsius and bar; only what is shown and typed changes.

import { current, type MeasurementSystem } from "./preferences";

export type Quantity = "depth" | "temperature" | "pressure";

const labels: Record<Quantity, Record<MeasurementSystem, string>> = {
  depth: { metric: "m", imperial: "ft" },
  temperature: { metric: "°C", imperial: "°F" },
  pressure: { metric: "bar", imperial: "psi" },
};

const metresPerFoot = 0.3048;
const psiPerBar = 14.503773773;

export function unit(quantity: Quantity, system: MeasurementSystem = current().measurements): string {
  return labels[quantity][system];
}

export function toDisplay(value: number, quantity: Quantity, system: MeasurementSystem = current().measurements): number {
  if (system === "metric") return value;
  switch (quantity) {
    case "depth":
      return value / metresPerFoot;
    case "temperature":
      return (value * 9) / 5 + 32;
    case "pressure":
      return value * psiPerBar;
  }
}

export function fromDisplay(value: number, quantity: Quantity, system: MeasurementSystem = current().measurements): number {
  if (system === "metric") return value;
  switch (quantity) {
    case "depth":
      return value * metresPerFoot;
    case "temperature":
      return ((value - 32) * 5) / 9;
    case "pressure":
      return value / psiPerBar;
  }
}

/** The value in the display system, rounded, in its shortest form ("12", not "12.0"); "—" when missing. */
export function formatValue(value: number | null | undefined, quantity: Quantity, decimals = 1): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return "—";
  const scale = 10 ** decimals;
  const rounded = Math.round(toDisplay(value, quantity) * scale) / scale;
  return String(rounded);
}

export function formatWithUnit(value: number | null | undefined, quantity: Quantity, decimals = 1): string {
  return `${formatValue(value, quantity, decimals)} ${unit(quantity)}`;
}
