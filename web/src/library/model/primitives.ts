// The primitive rules every dive and profile table is built from: objects with listed keys, strings
// counted in UTF-16 code units, finite numbers, ids, timestamps and digests. Each rule returns the
// normalized value or throws a DiveValidationError at the path it was given.

import { invalid, keyPath } from "./validationError";

export type JsonObject = Record<string, unknown>;

export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function requireObject(value: unknown, path: string): JsonObject {
  return isObject(value) ? value : invalid(path, "must be an object");
}

/** The object, after refusing the first key it holds that the table does not list. */
export function objectWithKeys(value: unknown, path: string, allowed: readonly string[]): JsonObject {
  const object = requireObject(value, path);
  for (const key of Object.keys(object)) {
    if (!allowed.includes(key)) invalid(keyPath(path, key), "is not allowed");
  }
  return object;
}

export function requireArray(value: unknown, path: string, maxItems: number): unknown[] {
  if (!Array.isArray(value)) invalid(path, "must be an array");
  if (value.length > maxItems) invalid(path, `must contain at most ${maxItems} items`);
  return value;
}

export function requireString(value: unknown, path: string, maxLength: number): string {
  if (typeof value !== "string") invalid(path, "must be a string");
  if (value.length < 1 || value.length > maxLength) invalid(path, `must contain 1-${maxLength} characters`);
  return value;
}

/** A number in [min, max]; negative zero comes back as 0 so that canonical text never depends on it. */
export function requireNumber(value: unknown, path: string, min: number, max: number): number {
  if (typeof value !== "number" || !Number.isFinite(value)) invalid(path, "must be a finite number");
  if (value < min || value > max) invalid(path, `must be between ${min} and ${max}`);
  return value === 0 ? 0 : value;
}

export function requireInteger(value: unknown, path: string, min: number, max: number): number {
  if (typeof value !== "number" || !Number.isFinite(value)) invalid(path, "must be a finite number");
  if (!Number.isInteger(value)) invalid(path, "must be an integer");
  return requireNumber(value, path, min, max);
}

export function requireBoolean(value: unknown, path: string): boolean {
  return typeof value === "boolean" ? value : invalid(path, "must be a boolean");
}

export function requireOneOf<T extends string>(value: unknown, path: string, allowed: readonly T[]): T {
  if (typeof value !== "string") invalid(path, "must be a string");
  return (allowed as readonly string[]).includes(value) ? (value as T) : invalid(path, "is not supported");
}

const idPattern = /^[A-Za-z0-9][A-Za-z0-9._-]*$/;

export function requireId(value: unknown, path: string): string {
  const id = requireString(value, path, 64);
  return idPattern.test(id) ? id : invalid(path, "must use only letters, numbers, dot, underscore, or hyphen");
}

const sha256Pattern = /^[0-9a-f]{64}$/;

export function isSha256(value: unknown): value is string {
  return typeof value === "string" && sha256Pattern.test(value);
}

export function requireSha256(value: unknown, path: string): string {
  return isSha256(value) ? value : invalid(path, "must be a lowercase SHA-256 hex digest");
}

const timestampPattern =
  /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.\d{1,3})?(?:Z|[+-](0\d|1[0-4]):([0-5]\d))$/;

/** Days in a month of the proleptic Gregorian calendar. */
export function daysInMonth(year: number, month: number): number {
  if (month === 2) return year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

const calendarDatePattern = /^(\d{4})-(\d{2})-(\d{2})$/;

/** "YYYY-MM-DD" naming a real day of the years 0001 to 9999; dates in this form compare as text. */
export function isCalendarDate(value: unknown): value is string {
  const match = typeof value === "string" ? calendarDatePattern.exec(value) : null;
  if (!match) return false;
  const [year = 0, month = 0, day = 0] = match.slice(1).map(Number);
  return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

/** An offset-aware timestamp naming a moment that exists; the text is kept exactly as written. */
export function requireTimestamp(value: unknown, path: string): string {
  if (typeof value !== "string") invalid(path, "must be a string");
  const match = value.length <= 35 ? timestampPattern.exec(value) : null;
  if (!match) invalid(path, "must be an offset-aware ISO 8601 timestamp");
  // A "Z" timestamp has no offset groups; they read as NaN, which no comparison below matches.
  const [year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offsetHours, offsetMinutes] =
    match.slice(1).map(Number);
  const real =
    month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) &&
    hour <= 23 && minute <= 59 && second <= 59 && !(offsetHours === 14 && offsetMinutes !== 0);
  if (!real) invalid(path, "must be a real offset-aware ISO 8601 timestamp");
  if (Number.isNaN(Date.parse(value))) invalid(path, "must be an offset-aware ISO 8601 timestamp");
  return value;
}

/**
 * An optional field: absence stays absence and JSON null stays null; anything else must pass the rule.
 * Returns undefined for absence so that `ordered` leaves the key out.
 */
export function optional<T>(value: unknown, check: (present: unknown) => T): T | null | undefined {
  if (value === undefined) return undefined;
  if (value === null) return null;
  return check(value);
}

/** A new object with the given keys in table order, leaving out those whose value is undefined. */
export function ordered(values: JsonObject, keys: readonly string[]): JsonObject {
  const out: JsonObject = {};
  for (const key of keys) if (values[key] !== undefined) out[key] = values[key];
  return out;
}

/** A copy without the keys whose value is undefined, so that an absent field stays absent. */
export function withoutUndefined<T extends object>(value: T): T {
  return Object.fromEntries(Object.entries(value).filter(([, field]) => field !== undefined)) as T;
}
