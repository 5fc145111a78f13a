// Canonical text of a JSON value: keys sorted by UTF-16 code units, undefined keys left out, numbers in
// their shortest round-trip form, no white space. Size limits, digests and record equality all rest on it,
// so the same value gives the same bytes in the web view and in both import workers.

import { invalid } from "./validationError";

export function canonicalJson(value: unknown): string {
  return write(value, new Set());
}

export function canonicalBytes(value: unknown): Uint8Array {
  return new TextEncoder().encode(canonicalJson(value));
}

/** The byte length of the canonical text; the size limits are stated in bytes of UTF-8. */
export function canonicalSize(value: unknown): number {
  return canonicalBytes(value).length;
}

/**
 * Whether the canonical text is at most `max` bytes, for the size limits. A plain JSON value (finite numbers, plain
 * objects and arrays, no cycle, no undefined element) has a canonical text no longer than a bound reckoned in one
 * walk without writing anything: a text well inside the limit needs no sorted writing, and every record of every
 * snapshot asks this of its dive document. Anything else is measured, or refused, as ever.
 */
export function canonicalSizeAtMost(value: unknown, max: number): boolean {
  const bound = plainSizeBound(value, 0);
  if (bound !== undefined && bound <= max) return true;
  return canonicalSize(value) <= max;
}

// The longest shortest round-trip text of a finite number: a sign, "0.", five zeros and 17 digits.
const longestNumber = 25;
// Deeper than any document the limits apply to; a cycle reaches it too and is then measured, which refuses it.
const deepestPlain = 64;

/**
 * At least the UTF-8 size of the canonical text of a plain JSON value, or undefined for any other value. A UTF-16
 * unit of a string takes at most six bytes, written as an escape, and at most three otherwise.
 */
function plainSizeBound(value: unknown, depth: number): number | undefined {
  if (value === null) return 4;
  switch (typeof value) {
    case "string":
      return 2 + 6 * value.length;
    case "boolean":
      return 5;
    case "number":
      return Number.isFinite(value) ? longestNumber : undefined;
    case "object":
      break;
    default:
      return undefined;
  }
  if (depth === deepestPlain) return undefined;
  let size = 2;
  if (Array.isArray(value)) {
    // By index: an array hole is no JSON value, and `every` would pass over it.
    for (let index = 0; index < value.length; index += 1) {
      const item: unknown = value[index];
      const bound = item === undefined ? undefined : plainSizeBound(item, depth + 1);
      if (bound === undefined) return undefined;
      size += bound + 1;
    }
    return size;
  }
  if (!isPlainObject(value)) return undefined;
  for (const key in value) {
    if (!Object.hasOwn(value, key)) continue;
    const member: unknown = (value as Record<string, unknown>)[key];
    if (member === undefined) continue;
    const bound = plainSizeBound(member, depth + 1);
    if (bound === undefined) return undefined;
    size += 2 + 6 * key.length + bound + 2;
  }
  return size;
}

function isPlainObject(value: object): boolean {
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

// `open` holds the arrays and objects being written, so that a cycle is refused instead of overflowing the stack.
function write(value: unknown, open: Set<object>): string {
  if (value === null) return "null";
  switch (typeof value) {
    case "number":
      if (!Number.isFinite(value)) invalid("$", "contains a non-finite number");
      return value === 0 ? "0" : String(value);
    case "string":
      return JSON.stringify(value);
    case "boolean":
      return value ? "true" : "false";
    case "object": {
      if (open.has(value) || !(Array.isArray(value) || isPlainObject(value))) break;
      open.add(value);
      const text = Array.isArray(value) ? writeArray(value, open) : writeObject(value as Record<string, unknown>, open);
      open.delete(value);
      return text;
    }
  }
  return invalid("$", "contains a value JSON cannot represent");
}

/** True for finite numbers, null, booleans and strings: values JSON.stringify writes exactly as canonical text. */
function isPlainScalar(value: unknown): boolean {
  return value === null || typeof value === "string" || typeof value === "boolean" ||
    (typeof value === "number" && Number.isFinite(value));
}

/** Scalars, or arrays of scalars: the shape of profile samples, which JSON.stringify writes as canonical text. */
function isFlat(items: readonly unknown[], depth: number): boolean {
  for (let index = 0; index < items.length; index += 1) {
    const item = items[index];
    if (isPlainScalar(item)) continue;
    if (depth === 0 || !Array.isArray(item) || !isFlat(item, depth - 1)) return false;
  }
  return true;
}

function writeArray(items: readonly unknown[], open: Set<object>): string {
  // A profile holds up to 4 million sample values; one JSON.stringify call (which writes -0 as 0) is far faster.
  if (isFlat(items, 1)) return JSON.stringify(items);
  const parts = new Array<string>(items.length);
  for (let index = 0; index < items.length; index += 1) {
    // An array hole or undefined element has no JSON form; objects may leave keys out, arrays may not.
    if (items[index] === undefined) invalid("$", "contains a value JSON cannot represent");
    parts[index] = write(items[index], open);
  }
  return `[${parts.join(",")}]`;
}

function writeObject(object: Record<string, unknown>, open: Set<object>): string {
  // The default sort compares UTF-16 code units, which is the order the canonical form names.
  const keys = Object.keys(object).filter((key) => object[key] !== undefined).sort();
  return `{${keys.map((key) => `${JSON.stringify(key)}:${write(object[key], open)}`).join(",")}}`;
}
