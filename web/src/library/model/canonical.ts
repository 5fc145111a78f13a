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
 * Whether the canonical text is at most `max` bytes, for the size limits. Of plain JSON values (finite numbers, plain
 * objects and arrays, no cycle, no undefined element), JSON.stringify writes the same members and scalars in another
 * key order, so its text is as long as the canonical one, and UTF-8 takes at most three bytes for each of its UTF-16
 * units: a text well inside the limit needs no sorted writing. Anything else is measured, or refused, as ever.
 */
export function canonicalSizeAtMost(value: unknown, max: number): boolean {
  if (isPlainJson(value, new Set()) && JSON.stringify(value).length * 3 <= max) return true;
  return canonicalSize(value) <= max;
}

function isPlainJson(value: unknown, open: Set<object>): boolean {
  if (value === null || typeof value === "string" || typeof value === "boolean") return true;
  if (typeof value === "number") return Number.isFinite(value);
  if (typeof value !== "object" || open.has(value)) return false;
  const list = Array.isArray(value);
  if (!list && !isPlainObject(value)) return false;
  open.add(value);
  let plain = true;
  if (list) {
    // By index: an array hole is no JSON value, and `every` would pass over it.
    for (let index = 0; plain && index < value.length; index += 1) plain = value[index] !== undefined && isPlainJson(value[index], open);
  } else {
    for (const member of Object.values(value)) if (plain && member !== undefined) plain = isPlainJson(member, open);
  }
  open.delete(value);
  return plain;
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
