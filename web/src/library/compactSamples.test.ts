// Records read with their profile samples kept compact: every value as a plain read gives it, the snapshot's
// check with the same sentences, and a record whose samples fail their check refused with that sentence from
// its first read, with nothing written.

import { describe, expect, it } from "vitest";
import { sentenceOf } from "../testing/sentence";
import { readEntries, recordRefusal, validateStoredRecord } from "./compactSamples";
import { localLibrary } from "./fixtures/library";
import type { DiveRecord } from "./model";
import { fileDive, shaC } from "./model/fixtures/dives";
import { type Snapshot, validateSnapshot } from "./snapshot";

const text = (entries: readonly unknown[]) => entries.map((entry) => JSON.stringify(entry)).join(",");
const compact = (profile: unknown) => typeof Object.getOwnPropertyDescriptor(profile, "samples")?.get === "function";

describe("reading entries with compact samples", () => {
  const plain = fileDive(shaC);
  const rows: [string, unknown[]][] = [
    ["records with a profile and recordings, and places", [localLibrary().records[0], 3, localLibrary().records[1], 0]],
    ["samples and profiles named inside texts", [{
      ...plain, notes: 'a "profile":{"samples":[[0,1]]} and \\"samples\\":[[1]]', sourceFileName: '\\',
      sidecar: { ...plain.sidecar, title: '"samples":[[9]]' },
    }]],
    ["samples that are not plain lists of values", [
      { id: "a", profile: { samples: [[0, "deep"], [1, 2]] } },
      { id: "b", profile: { samples: [[0, [1]], [2]] } },
      { id: "c", profile: { samples: [{ t: 0 }] } },
      { id: "d", profile: { samples: 7 } },
      { id: "h", profile: { samples: [[0, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14]], [2, 3, 4, 5, 6, 7, 8, 9]] } },
      { id: "i", profile: { samples: [[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14], [[2, 3, 4, 5, 6]]] } },
    ]],
    ["lists called samples outside a profile", [{ id: "e", samples: [[0, 1]], sidecar: { samples: [[1]] } }]],
    ["an empty sample list", [{ id: "f", profile: { samples: [] } }]],
  ];
  const spaced = text([plain]).replace(/\[\[0,0\],/, "[ [ 0 , 0 ] ,\n");
  it.each([...rows, ["sample lists written with spaces", spaced] as [string, string]])("gives %s exactly as a plain read does", (_name, entries) => {
    const sent = typeof entries === "string" ? entries : text(entries);
    const read = readEntries(sent);
    expect(JSON.stringify(read)).toBe(JSON.stringify(JSON.parse(`[${sent}]`)));
    expect(read).toEqual(JSON.parse(`[${sent}]`));
  });

  it("keeps a profile's samples compact until read, in their place among its keys", () => {
    const [record] = readEntries(text([fileDive(shaC)])) as [DiveRecord];
    const profile = record.recordings![0]!.profile!;
    expect(compact(profile)).toBe(true);
    expect(compact(record.profile)).toBe(true);
    expect(Object.keys(profile)).toEqual(["schemaVersion", "columns", "samples", "events"]);
    expect(profile.samples).toEqual(fileDive(shaC).profile!.samples);
    expect(profile.samples).toBe(profile.samples);
    expect(compact(profile) || compact(record.profile)).toBe(false);
  });
});

// Each row breaks the first record of a valid library; the plain snapshot's sentence is the one expected.
const breakages: [string, "at load" | "when opened", (record: any) => void][] = [
  ["a depth that is not a number", "when opened", (r) => void (r.recordings[0].profile.samples[2][1] = null)],
  ["a sample one value short", "when opened", (r) => void r.recordings[0].profile.samples[1].pop()],
  ["time that runs back", "when opened", (r) => void (r.recordings[0].profile.samples[3][0] = 1)],
  ["an event after the last sample", "when opened", (r) => void r.recordings[0].profile.events.push({ atSeconds: 9999, type: "bookmark" })],
  ["an unknown column", "at load", (r) => void (r.recordings[0].profile.columns[1] = "depthFt")],
  ["a broken dive document beside a broken sample", "at load", (r) => {
    r.sidecar.dive.mode = "scuba";
    r.recordings[0].profile.samples[2][1] = null;
  }],
  ["a second recording whose bad samples come after the first's", "when opened", (r) => {
    r.recordings.push({ ...structuredClone(r.recordings[0]), id: "second" });
    r.recordings[1].profile.samples[2][1] = -1;
    r.recordings[0].profile.samples[1][0] = 0;
  }],
];

function broken(breakage: (record: any) => void): { plain: Snapshot; read: Snapshot } {
  const plain = localLibrary();
  const first = structuredClone(plain.records[0]!);
  first.profile = first.recordings![0]!.profile;
  breakage(first);
  plain.records[0] = JSON.parse(JSON.stringify(first)) as DiveRecord;
  const read = { ...plain, records: readEntries(text(plain.records)) as DiveRecord[] };
  return { plain: structuredClone(plain), read };
}

describe("the snapshot's check on compact records", () => {
  it.each(breakages)("refuses %s with the plain snapshot's sentence %s", (_name, when, breakage) => {
    const { plain, read } = broken(breakage);
    const sentence = sentenceOf(() => validateSnapshot(plain));
    expect(sentence).not.toBe("passes");
    const [record] = read.records as [DiveRecord];
    if (when === "at load") {
      expect(sentenceOf(() => validateSnapshot(read))).toBe(sentence);
      return;
    }
    expect(sentenceOf(() => validateSnapshot(read))).toBe("passes");
    expect(recordRefusal(read.records[1]!)).toBeNull();
    expect(recordRefusal(record)).toBe(sentence);
    // From then on nothing reads the samples, nor writes the record out.
    expect(sentenceOf(() => record.recordings![0]!.profile!.samples)).toBe(sentence);
    expect(sentenceOf(() => JSON.stringify(record))).toBe(sentence);
    expect(sentenceOf(() => validateStoredRecord(record))).toBe(sentence);
    expect(recordRefusal(record)).toBe(sentence);
  });

  it("passes a sound library and reads no samples doing so", () => {
    const { read } = broken(() => {});
    expect(validateSnapshot(read)).toBe(read);
    expect(read.records.every((record) => compact(record.recordings![0]!.profile))).toBe(true);
    expect(recordRefusal(read.records[0]!)).toBeNull();
    expect(compact(read.records[0]!.recordings![0]!.profile)).toBe(false);
  });
});
