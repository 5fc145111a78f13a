// @vitest-environment node
import { describe, expect, it } from "vitest";
import { matchDiveProfiles, matchShortDiveProfiles, profileMatchModes, underwaterTrace } from "./profileMatch";
import type { ProfileDocument } from "./types";

type Depth = (t: number) => number;

/** Samples of `depth` every `every` seconds from 0 to `seconds`, each time moved by `shift`. */
function sampled(seconds: number, depth: Depth, every = 5, shift = 0): ProfileDocument {
  const samples = [];
  for (let t = 0; t <= seconds; t += every) samples.push([t + shift, depth(t)]);
  return { schemaVersion: 1, columns: ["elapsedSeconds", "depthM"], samples, events: [] };
}
/** A dive under water from its first to its last sample, with a shape no clock offset repeats. */
const shape = (seconds: number): Depth => (t) => 3.5 + 15 * Math.sin((Math.PI * t) / seconds) + 1.5 * Math.sin(t / 23);
/**
 * A dive of irregular depths between 2 and 18 m, 5 s apart: no clock offset but 0 lines it up with itself,
 * so a rule can be shown at offset 0 alone.
 */
function jagged(seconds: number): ProfileDocument {
  let seed = 7;
  const next = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
  return sampled(seconds, () => 2 + 16 * next());
}
/** Two swings of ±amplitude around 10 m: a depth variance of amplitude² / 2. */
const swings = (seconds: number, amplitude = 3): Depth => (t) => 10 + amplitude * Math.sin((4 * Math.PI * t) / seconds);

const depths = (profile: ProfileDocument, change: (depth: number, row: number) => number): ProfileDocument =>
  ({ ...profile, samples: profile.samples.map(([t, d], row) => [t!, change(d!, row)]) });
/** The profile without its first `seconds`, its times starting again at 0. */
const withoutFirst = (profile: ProfileDocument, seconds: number): ProfileDocument =>
  ({ ...profile, samples: profile.samples.filter(([t]) => t! >= seconds).map(([t, d]) => [t! - seconds, d!]) });
/** Samples every 5 s with one gap of `gap` seconds after 300 s. */
const gapped = (gap: number): ProfileDocument => {
  const dive = sampled(900, shape(900));
  return { ...dive, samples: dive.samples.map(([t, d]) => [t! > 300 ? t! + gap - 5 : t!, d!]) };
};
const deepestRow = (profile: ProfileDocument): number =>
  profile.samples.reduce((best, sample, row) => (sample[1]! > profile.samples[best]![1]! ? row : best), 0);

const modes = {
  normal: { seconds: 1000, match: matchDiveProfiles, ...profileMatchModes.normal },
  short: { seconds: 300, match: matchShortDiveProfiles, ...profileMatchModes.short },
};
const eachMode = Object.entries(modes);

describe("underwaterTrace", () => {
  it.each([
    ["3,000 s under water", 3000, 600, 5],
    ["400 s under water", 400, 80, 5],
    ["3,600 s under water", 3600, 600, 6],
  ])("resamples %s into %i intervals of %i s", (_case, seconds, intervals, step) => {
    const trace = underwaterTrace(sampled(seconds, shape(seconds), 10));
    expect(trace).toMatchObject({ span: seconds, step, surface: 0 });
    expect(trace?.values).toHaveLength(intervals + 1);
  });

  it("counts the surface time before the first and after the last underwater sample, and 1.5 m as surface", () => {
    const profile = sampled(600, (t) => (t <= 20 || t >= 570 ? 1.5 : shape(600)(t)));
    expect(underwaterTrace(profile)).toMatchObject({ span: 540, surface: 60 });
  });

  it.each([
    ["no profile", null],
    ["no depth column", { ...sampled(600, shape(600)), columns: ["elapsedSeconds", "temperatureC"] }],
    ["a missing depth", depths(sampled(600, shape(600)), (d, row) => (row === 7 ? (null as unknown as number) : d))],
    ["a negative time", { ...sampled(600, shape(600)), samples: [[-5, 3], ...sampled(600, shape(600)).samples] }],
    ["two samples at one time", { ...sampled(600, shape(600)), samples: [[0, 3], ...sampled(600, shape(600)).samples] }],
    ["a gap of 61 s", gapped(61)],
    ["a dive that never goes below 1.5 m", sampled(600, () => 1.5)],
    ["one underwater sample", sampled(600, (t) => (t === 300 ? 10 : 1))],
  ])("gives none for %s", (_case, profile) => {
    expect(underwaterTrace(profile as ProfileDocument | null)).toBeNull();
    expect(matchDiveProfiles(profile as ProfileDocument | null, sampled(600, shape(600)))).toBeNull();
  });

  it("accepts a gap of exactly 60 s", () => {
    expect(underwaterTrace(gapped(60))?.span).toBe(955);
  });
});

describe("matchDiveProfiles", () => {
  // 40 samples 15 s apart, at the surface first and last: 555 s under water.
  const forty = sampled(585, (t) => (t === 0 || t === 585 ? 0 : shape(585)(t)), 15);

  it.each([
    ["an identical copy", forty],
    ["a copy with every time shifted by 30 s", { ...forty, samples: forty.samples.map(([t, d]) => [t! + 30, d!]) }],
  ])("matches %s exactly over the underwater span", (_case, copy) => {
    expect(forty.samples).toHaveLength(40);
    expect(matchDiveProfiles(forty, copy)).toEqual({ overlapSeconds: 555, meanDepthDifferenceM: 0, incomingSurfaceSeconds: 30, otherSurfaceSeconds: 30 });
  });

  it("aligns a library copy lacking the first 60 s at offset −60, and the other way at +60", () => {
    const full = sampled(1200, shape(1200));
    const late = withoutFirst(full, 60);
    expect(matchDiveProfiles(full, late)).toMatchObject({ overlapSeconds: 1140, meanDepthDifferenceM: 0 });
    expect(matchDiveProfiles(late, full)).toMatchObject({ overlapSeconds: 1140, meanDepthDifferenceM: 0 });
  });

  it("never tries an offset beyond 120 s", () => {
    const full = sampled(1500, shape(1500));
    expect(matchDiveProfiles(full, withoutFirst(full, 120))?.meanDepthDifferenceM).toBe(0);
    expect(matchDiveProfiles(full, withoutFirst(full, 125))?.meanDepthDifferenceM ?? Infinity).toBeGreaterThan(0);
  });

  it.each([
    ["flat dives at a constant 10 m", sampled(1000, () => 10), sampled(1000, () => 10)],
    ["maxima of 30.0 m and 32.6 m", sampled(1000, (t) => Math.min(30, 3.5 + 40 * Math.sin((Math.PI * t) / 1000))),
      depths(sampled(1000, (t) => Math.min(30, 3.5 + 40 * Math.sin((Math.PI * t) / 1000))), (d, row) => (row === 100 ? 32.6 : d))],
    ["29 samples", sampled(420, shape(420), 15), sampled(420, shape(420), 15)],
  ])("does not match %s", (_case, a, b) => {
    expect(matchDiveProfiles(a, b)).toBeNull();
  });

  it("picks the offset of strictly smallest difference", () => {
    const full = sampled(1200, shape(1200));
    const match = matchDiveProfiles(full, depths(withoutFirst(full, 30), (d) => d + 0.2));
    expect(match?.overlapSeconds).toBe(1170);
    expect(match?.meanDepthDifferenceM).toBeCloseTo(0.2, 9);
  });
});

describe.each(eachMode)("the %s comparison", (_mode, mode) => {
  const { seconds, match } = mode;
  const dive = sampled(seconds, shape(seconds));
  const trace = (profile: ProfileDocument) => underwaterTrace(profile, mode);
  const rough = jagged(seconds);
  /** The rough dive with `count` of its shallower points made deeper by `by`. */
  const raised = (count: number, by: number) => {
    const shallow = rough.samples.flatMap((sample, row) => (sample[1]! < 10 ? [row] : [])).slice(0, count);
    return depths(rough, (d, row) => (shallow.includes(row) ? d + by : d));
  };
  const alternating = (by: number) => depths(sampled(seconds, swings(seconds)), (d, row) => d + (row % 2 === 0 ? by : -by));
  const rows = seconds / 5 + 1;
  const outsideAllowed = Math.floor((1 - mode.minimumShareWithinBand) * rows + 1e-9);

  it("needs the minimum underwater span", () => {
    const span = mode.minimumSpanSeconds;
    expect(trace(sampled(span, shape(span)))?.span).toBe(span);
    expect(match(sampled(span, shape(span)), sampled(span, shape(span)))?.overlapSeconds).toBe(span);
    expect(trace(sampled(span - 5, shape(span - 5)))).toBeNull();
  });

  it("needs the minimum number of samples", () => {
    const length = (count: number) => (count - 1) * 15;
    const enough = sampled(length(mode.minimumSamples), shape(length(mode.minimumSamples)), 15);
    const fewer = sampled(length(mode.minimumSamples - 1), shape(length(mode.minimumSamples - 1)), 15);
    expect(match(enough, enough)?.meanDepthDifferenceM).toBe(0);
    expect(trace(fewer)).toBeNull();
  });

  it.each([[-0.1, true], [0.1, false]])("allows maxima apart by the limit %s m", (beyond, matches) => {
    const spiked = depths(dive, (d, row) => (row === deepestRow(dive) ? d + mode.maxDepthDifferenceM + beyond : d));
    expect(match(dive, spiked) !== null).toBe(matches);
  });

  it("needs the minimum share of the longer span to overlap", () => {
    const lacking = (mode.minimumOverlapShare < 0.95 ? 100 : 15);
    expect(match(dive, withoutFirst(dive, lacking))).toMatchObject({ overlapSeconds: seconds - lacking, meanDepthDifferenceM: 0 });
    expect(match(dive, withoutFirst(dive, lacking + 5))).toBeNull();
  });

  it("counts a point outside the agreement band, and needs the minimum share within it", () => {
    const band = mode.agreementBandM;
    expect(match(rough, raised(outsideAllowed + 1, band - 0.1))).not.toBeNull();
    expect(match(rough, raised(outsideAllowed, band + 0.1))).not.toBeNull();
    expect(match(rough, raised(outsideAllowed + 1, band + 0.1))).toBeNull();
  });

  it("needs a root mean square difference within the limit", () => {
    const limit = mode.maxRmsDifferenceM;
    expect(match(dive, depths(dive, (d) => d + limit - 0.05))?.meanDepthDifferenceM).toBeCloseTo(limit - 0.05, 9);
    expect(match(dive, depths(dive, (d) => d + limit + 0.05))).toBeNull();
  });

  it("needs the minimum correlation", () => {
    const [agreeing, noisy] = mode.minimumCorrelation < 0.99 ? [0.3, 1] : [0.2, 0.45];
    expect(noisy).toBeLessThanOrEqual(mode.maxRmsDifferenceM);
    expect(match(sampled(seconds, swings(seconds)), alternating(agreeing))).not.toBeNull();
    expect(match(sampled(seconds, swings(seconds)), alternating(noisy))).toBeNull();
  });

  it("needs the minimum depth variance in both traces", () => {
    const wide = sampled(seconds, swings(seconds, 3));
    const narrow = sampled(seconds, swings(seconds, 2.7));
    expect(match(wide, wide)?.meanDepthDifferenceM).toBe(0);
    expect(match(narrow, narrow)).toBeNull();
  });
});

describe("matchShortDiveProfiles", () => {
  const short = sampled(165, shape(165), 15);

  it.each([
    ["12 samples", short, short, true],
    ["a missing profile", short, null, false],
    ["a dive whose last sample is past 300 s", sampled(305, shape(305)), sampled(305, shape(305)), false],
    ["a profile without samples", short, { ...short, samples: [] }, false],
  ])("%s", (_case, a, b, matches) => {
    expect(matchShortDiveProfiles(a, b as ProfileDocument | null) !== null).toBe(matches);
  });

  // A stored profile the model has not checked may lack its table, or hold something else in its place.
  it.each([
    ["no columns", { samples: short.samples }],
    ["no samples", { columns: short.columns }],
    ["columns that are text", { ...short, columns: "elapsedSeconds,depthM" }],
    ["samples that are a number", { ...short, samples: 12 }],
    ["an empty object", {}],
    ["a number", 5],
  ])("answers no match, as the normal comparison does, for a profile with %s", (_case, broken) => {
    const profile = broken as unknown as ProfileDocument;
    for (const match of [matchDiveProfiles, matchShortDiveProfiles]) {
      expect(match(short, profile)).toBeNull();
      expect(match(profile, short)).toBeNull();
    }
  });

  it("leaves 12-sample dives to the short comparison", () => {
    expect(short.samples).toHaveLength(12);
    expect(matchDiveProfiles(short, short)).toBeNull();
  });
});
