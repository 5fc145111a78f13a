// Equality of JSON values with a tolerance for numbers that went through a different arithmetic path
// (a re-import, another program's export) and came back a few units in the last place apart.

import { isObject } from "./primitives";

const tolerance = 4 * 2 ** -52;

export function valuesEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a === "number" && typeof b === "number") {
    return Number.isFinite(a) && Number.isFinite(b) && Math.abs(a - b) <= tolerance * Math.max(1, Math.abs(a), Math.abs(b));
  }
  if (Array.isArray(a) && Array.isArray(b)) {
    return a.length === b.length && a.every((item, index) => valuesEqual(item, b[index]));
  }
  if (isObject(a) && isObject(b)) {
    const keysA = Object.keys(a).filter((key) => a[key] !== undefined);
    const keysB = Object.keys(b).filter((key) => b[key] !== undefined);
    return keysA.length === keysB.length && keysA.every((key) => b[key] !== undefined && valuesEqual(a[key], b[key]));
  }
  return false;
}
