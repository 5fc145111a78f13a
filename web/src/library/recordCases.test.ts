// @vitest-environment node
// The record cases the native writer runs too (tests/fixtures/records/cases.json): the record check accepts a
// case or refuses it with its sentence, a snapshot holding a refused record names that dive, and the model's
// planning, merging and combining answer every accepted case with a result or a sentence, never a type error.
import { describe, expect, it } from "vitest";
import shared from "../../../tests/fixtures/records/cases.json";
import { sentenceOf } from "../testing/sentence";
import {
  combineDivePair, diveIdentity, type DiveRecord, mergeReimportedDive, planImportMerge, validateRecord,
} from "./model";
import { validateSnapshot } from "./snapshot";

interface SharedCase {
  case: string;
  set?: Record<string, unknown>;
  remove?: string[];
  web: string;
}

/** A value of the table: {text, times} stands for a text written n times, {repeat, times} for n copies. */
function expand(value: unknown): unknown {
  if (typeof value !== "object" || value === null) return value;
  if (Array.isArray(value)) return value.map(expand);
  const entry = value as Record<string, unknown>;
  if (Object.keys(entry).length === 2 && typeof entry.times === "number") {
    if (typeof entry.text === "string") return entry.text.repeat(entry.times);
    if ("repeat" in entry) return Array.from({ length: entry.times }, () => expand(entry.repeat));
  }
  return Object.fromEntries(Object.entries(entry).map(([key, field]) => [key, expand(field)]));
}

function edit(root: unknown, pointer: string, change: (parent: Record<string, unknown>, key: string) => void): void {
  const steps = pointer.split("/").slice(1).map((step) => step.replaceAll("~1", "/").replaceAll("~0", "~"));
  const last = steps.pop()!;
  let parent = root as Record<string, unknown>;
  for (const step of steps) parent = parent[step] as Record<string, unknown>;
  change(parent, last);
}

function recordOf(entry: SharedCase): Record<string, unknown> {
  const record = structuredClone(shared.record) as Record<string, unknown>;
  for (const [pointer, value] of Object.entries(entry.set ?? {})) {
    edit(record, pointer, (parent, key) => { parent[key] = expand(value); });
  }
  for (const pointer of entry.remove ?? []) edit(record, pointer, (parent, key) => { delete parent[key]; });
  return record;
}

/** The answer of a model function: "result", its sentence, or the type error that must never come. */
function answer(work: () => unknown): string {
  try {
    work();
    return "result";
  } catch (error) {
    return error instanceof TypeError || !(error instanceof Error) ? `broken: ${String(error)}` : "sentence";
  }
}

/** A library holding only the given dives. */
const libraryOf = (records: unknown[]) => ({
  sync: { binding: null, links: [] }, revision: 1, records, drafts: [], trips: [], tripDrafts: [], gear: [], gearServices: [],
  critters: [], sightings: [],
});

const cases = shared.cases as SharedCase[];
const accepted = cases.filter((entry) => entry.web === "ok");
const refused = cases.filter((entry) => entry.web !== "ok");
const identitySentence = "Invalid local dive identity.";

describe("shared record cases", () => {
  it("holds accepted and refused records", () => {
    expect(accepted.length).toBeGreaterThan(0);
    expect(refused.length).toBeGreaterThan(0);
  });

  it.each(cases)("the record check: $case", (entry) => {
    const sentence = sentenceOf(() => validateRecord(recordOf(entry)));
    expect(sentence).toBe(entry.web === "ok" ? "passes" : entry.web);
  });

  it.each(refused)("a snapshot holding it names the dive: $case", (entry) => {
    const record = recordOf(entry);
    const sentence = sentenceOf(() => validateSnapshot(libraryOf([record])));
    expect(sentence).toBe(entry.web === identitySentence ? identitySentence : `The dive "${String(record.id)}" cannot be read: ${entry.web}`);
  });

  it.each(accepted)("planning, merging and combining answer: $case", (entry) => {
    const record = recordOf(entry) as unknown as DiveRecord;
    // The same dive arriving again under another identity, as a second export of it would.
    const copy = { ...structuredClone(record), id: "copy-0", importKey: "copy:0" };
    expect(sentenceOf(() => validateSnapshot(libraryOf([record, copy])))).toBe("passes");
    const answers = {
      identity: answer(() => diveIdentity(record)),
      plan: answer(() => planImportMerge([record], [copy], () => {})),
      merge: answer(() => mergeReimportedDive(record, copy)),
      mergeBack: answer(() => mergeReimportedDive(copy, record)),
      combine: answer(() => combineDivePair(record, copy)),
    };
    expect(Object.entries(answers).filter(([, text]) => text.startsWith("broken"))).toEqual([]);
  });
});
