// A stored record's profile samples as the page keeps them until they are first used. Samples are nearly all of a
// library's text and almost nothing shows them before a dive is opened, so the records of a snapshot are read
// with each profile's `samples` kept as its JSON text, behind a property that reads it the first time anything
// asks, with the very values a plain read gives. The snapshot's check runs at once on everything else of the
// record; the samples are checked when first read, by the whole record check, and a record whose check fails
// then is refused from that moment with its sentence, the one the snapshot's check would have given: every
// later read of its samples throws it, so nothing that depends on them, no write among them, goes on.

import { failureText } from "../errors";
import { validateRecord } from "./model";

type Entry = Record<string, unknown>;
type Step = string | number;

interface CompactProfile {
  profile: Entry;
  /** From the record to the profile object. */
  path: Step[];
  text: string;
}

interface CompactRecord {
  profiles: CompactProfile[];
  failure: unknown;
  refused: boolean;
}

// Records that still hold compact samples, by identity.
const compactRecords = new WeakMap<object, CompactRecord>();

const quote = 0x22;
const backslash = 0x5c;
const openBrace = 0x7b;
const closeBrace = 0x7d;
const openBracket = 0x5b;
const closeBracket = 0x5d;
const comma = 0x2c;

// Shorter sample lists are read at once: keeping them costs more than it saves.
const worthKeeping = 32;

/**
 * Where the list of sample rows that begins at `at` ends, when it is written plainly: rows of numbers and nulls,
 * closed by "]]", with no string or object inside. Undefined for anything else, which is then read at once.
 * Found with indexOf alone, which the engine runs far faster than a loop or a pattern over every character.
 * A list nested deeper ends at its own "]]" and leaves the text around it unreadable, so the run is read plainly.
 */
function plainSamplesEnd(text: string, at: number): number | undefined {
  const close = text.indexOf("]]", at);
  if (close < 0) return undefined;
  const end = close + 2;
  for (const mark of ['"', "{", "}"]) {
    const found = text.indexOf(mark, at);
    if (found >= 0 && found < end) return undefined;
  }
  return end;
}

/** The index of the quote that ends the string whose opening quote is at `at`. */
function stringEnd(text: string, at: number): number {
  let from = at + 1;
  for (;;) {
    const end = text.indexOf('"', from);
    if (end < 0) return text.length;
    let slash = end - 1;
    while (text.charCodeAt(slash) === backslash) slash -= 1;
    if ((end - 1 - slash) % 2 === 0) return end;
    from = end + 1;
  }
}

interface Frame {
  object: boolean;
  step: Step;
  index: number;
}

interface Span {
  start: number;
  end: number;
  /** The entry's place in the run, then the steps from the record to the profile. */
  path: Step[];
}

/**
 * Where the samples of profile documents lie in a run of entries (valid JSON, as the shell sends it): the list
 * under `samples` in an object under `profile`, when it is a list of lists of plain values.
 */
function findSamples(text: string): Span[] {
  const spans: Span[] = [];
  const frames: Frame[] = [{ object: false, step: 0, index: 0 }];
  let key: string | null = null;
  let expectKey = false;
  for (let at = 0; at < text.length; ) {
    const code = text.charCodeAt(at);
    const top = frames[frames.length - 1]!;
    if (code === quote) {
      const end = stringEnd(text, at);
      if (top.object && expectKey) {
        key = text.slice(at + 1, end);
        expectKey = false;
      }
      at = end + 1;
    } else if (code === openBrace || code === openBracket) {
      if (code === openBracket && key === "samples" && top.object && top.step === "profile") {
        const end = plainSamplesEnd(text, at);
        if (end !== undefined && end - at >= worthKeeping) {
          spans.push({ start: at, end, path: frames.slice(1).map((frame) => frame.step) });
          at = end;
          key = null;
          continue;
        }
      }
      frames.push({ object: code === openBrace, step: top.object ? (key ?? "") : top.index, index: 0 });
      key = null;
      expectKey = code === openBrace;
      at += 1;
    } else if (code === closeBrace || code === closeBracket) {
      // Only after a list taken for samples that was nested deeper: the run is read plainly.
      if (frames.length === 1) return [];
      frames.pop();
      at += 1;
    } else if (code === comma) {
      if (top.object) {
        expectKey = true;
        key = null;
      } else {
        top.index += 1;
      }
      at += 1;
    } else {
      at += 1;
    }
  }
  return spans;
}

const isEntry = (value: unknown): value is Entry => typeof value === "object" && value !== null && !Array.isArray(value);

function valueAt(root: unknown, path: readonly Step[]): unknown {
  let value = root;
  for (const step of path) value = (value as Record<Step, unknown> | null)?.[step];
  return value;
}

/**
 * Reads a run of entries as the shell sends them (their JSON texts joined by commas), keeping the samples of
 * every profile document compact. Every value is the one a plain read gives, once read.
 */
export function readEntries(text: string): unknown[] {
  const spans = findSamples(text);
  if (spans.length === 0) return JSON.parse(`[${text}]`) as unknown[];
  const parts: string[] = ["["];
  let from = 0;
  for (const span of spans) {
    parts.push(text.slice(from, span.start), "0");
    from = span.end;
  }
  parts.push(text.slice(from), "]");
  let entries: unknown[];
  try {
    entries = JSON.parse(parts.join("")) as unknown[];
  } catch {
    return JSON.parse(`[${text}]`) as unknown[];
  }
  const found = spans.map((span) => {
    const [place, ...path] = span.path;
    const record = entries[place as number];
    const profile = valueAt(record, path) as Entry | null;
    return { record, profile, path, span };
  });
  // Each stand-in must sit where its samples were; were it not so, the plain read is the one to trust.
  if (!found.every(({ record, profile }) => isEntry(record) && isEntry(profile) && profile.samples === 0)) {
    return JSON.parse(`[${text}]`) as unknown[];
  }
  for (const { record, profile, path, span } of found) {
    keepCompact(record as object, profile!, path, text.slice(span.start, span.end));
  }
  return entries;
}

function keepCompact(record: object, profile: Entry, path: Step[], text: string): void {
  let state = compactRecords.get(record);
  if (!state) {
    state = { profiles: [], failure: null, refused: false };
    compactRecords.set(record, state);
  }
  const kept: CompactProfile = { profile, path, text };
  state.profiles.push(kept);
  const owner = state;
  // Redefining a member keeps its place among the object's keys.
  Object.defineProperty(profile, "samples", {
    configurable: true,
    enumerable: true,
    get: () => {
      readRecord(record, owner);
      return profile.samples;
    },
    set: (value: unknown) => {
      owner.profiles = owner.profiles.filter((entry) => entry !== kept);
      if (owner.profiles.length === 0 && !owner.refused) compactRecords.delete(record);
      Object.defineProperty(profile, "samples", { value, writable: true, enumerable: true, configurable: true });
    },
  });
}

/**
 * The refusal of a stored record, naming the dive: one record written by an older build must not leave the
 * diver guessing which dive holds the whole library back.
 */
function unreadableDive(record: unknown, reason: unknown): Error {
  const id = typeof record === "object" && record !== null ? (record as Entry).id : undefined;
  return new Error(`The dive "${String(id)}" cannot be read: ${failureText(reason)}`);
}

/** Reads every compact profile of the record and checks the record whole; throws its sentence when refused. */
function readRecord(record: object, state: CompactRecord): void {
  if (state.refused) throw state.failure;
  for (const { profile, text } of state.profiles) {
    Object.defineProperty(profile, "samples", { value: JSON.parse(text), writable: true, enumerable: true, configurable: true });
  }
  try {
    validateRecord(record);
    compactRecords.delete(record);
  } catch (reason) {
    const failure = unreadableDive(record, reason);
    state.failure = failure;
    state.refused = true;
    const refuse = () => {
      throw failure;
    };
    for (const { profile } of state.profiles) {
      Object.defineProperty(profile, "samples", { configurable: true, enumerable: true, get: refuse, set: refuse });
    }
    throw failure;
  }
}

// Samples that pass any check whatever the profile's valid columns and events: time runs from 0 to the largest
// elapsed time, depth is 0, and every other channel allows null. One list for each width, which no check changes:
// every record of every snapshot is checked with them.
const standInSamples: unknown[][][] = [];

function samplesStandingIn(width: number): unknown[][] {
  if (width < 2) return [];
  let samples = standInSamples[width];
  if (!samples) {
    const row = (seconds: number) => [seconds, 0, ...Array.from({ length: width - 2 }, () => null)];
    samples = standInSamples[width] = [row(0), row(31_536_000)];
  }
  return samples;
}

// A profile document whose samples pass any check whatever its valid columns and events.
function standIn(profile: Entry): Entry {
  const columns = profile.columns;
  const samples = samplesStandingIn(Array.isArray(columns) ? columns.length : 0);
  const copy: Entry = {};
  for (const name of Object.keys(profile)) copy[name] = name === "samples" ? samples : profile[name];
  return copy;
}

function replacedAt(root: unknown, path: readonly Step[], value: unknown): unknown {
  if (path.length === 0) return value;
  const [step, ...rest] = path;
  const container = root as Record<Step, unknown>;
  const copy = (Array.isArray(container) ? [...container] : { ...container }) as Record<Step, unknown>;
  copy[step!] = replacedAt(container[step!], rest, value);
  return copy;
}

/**
 * The record check, with the samples of a record that keeps them compact left for their first use: the rest of
 * the record is checked now with stand-in samples. When that fails, the record is read whole and checked
 * whole, so the sentence is the record check's own.
 */
export function validateStoredRecord(record: unknown): void {
  const state = typeof record === "object" && record !== null ? compactRecords.get(record) : undefined;
  if (!state) {
    try {
      validateRecord(record);
    } catch (failure) {
      throw unreadableDive(record, failure);
    }
    return;
  }
  if (state.refused) throw state.failure;
  let view: unknown = record;
  for (const { profile, path } of state.profiles) view = replacedAt(view, path, standIn(profile));
  try {
    validateRecord(view);
  } catch {
    readRecord(record as object, state);
  }
}

/** The sentence a record's samples are refused with when first read; null when the record is sound. */
export function recordRefusal(record: object): string | null {
  const state = compactRecords.get(record);
  if (!state) return null;
  try {
    readRecord(record, state);
    return null;
  } catch (failure) {
    return failureText(failure);
  }
}
