// Fixture dives for screens that need a full logbook: the same N valid dives for a given count, numbered
// 1 to N in date order over two years, as the argument of one `commit_import`. Written for the end-to-end
// cases, which commit it with the probe on a fresh data folder before the app starts.
//
// usage: node web/scripts/logbookDives.mjs [--count N] [--revision R] [--out FILE]
//   --count     how many dives (default 250)
//   --revision  the library revision to write under (default 4294967296: a fresh data folder's first logbook)
//   --out       where to write the argument (default standard output)
// then: quorvel-probe invoke commit_import @FILE
//
// What the dives hold: sites with and without a region, every tenth dive without a site, positions on some
// sites, tags, name-only buddies ("Zephyr Quill" on dive 137 alone, so a search can find exactly one dive),
// a water temperature range, and a short profile (one sample a minute) that agrees with the dive's summary.

import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const sites = [
  { name: "Blue Hole", region: "Dahab", offsetMinutes: 120, position: { lat: 28.5722, lng: 34.5375 } },
  { name: "Lighthouse Reef", region: "Dahab", offsetMinutes: 120, position: { lat: 28.4917, lng: 34.5188 } },
  { name: "Shark Point", region: "Phuket", offsetMinutes: 420, position: { lat: 7.7803, lng: 98.3969 } },
  { name: "Quarry Lake", offsetMinutes: 60 },
  { name: "Manta Ridge", region: "Komodo", offsetMinutes: 480, position: { lat: -8.5533, lng: 119.4917 } },
  { name: "Harbour Wall", offsetMinutes: 0, position: { lat: 50.3581, lng: -4.1443 } },
  { name: "Coral Garden", region: "Bonaire", offsetMinutes: -240 },
];
const words = ["morning drift", "reef tour", "wall", "night dive", "training", "photo dive", "wreck search", "shallow"];
const tagPool = ["reef", "drift", "night", "wreck", "training", "photography", "deco", "shore"];
const buddyPool = ["Ana Ribeiro", "Jonas Berg", "Mira Okafor", "Tomas Lind", "Ines Varga"];
const specialBuddy = { number: 137, name: "Zephyr Quill" };

const twoYearsMs = 730 * 86_400_000;
// Local wall-clock times, read as if UTC; each dive's start carries its site's offset.
const firstStart = Date.UTC(2024, 0, 6, 8, 0, 0);
const importedAt = "2026-01-10T08:00:00.000Z";

/** A small seeded generator (mulberry32): the same count always gives the same dives. */
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4_294_967_296;
  };
}

const pick = (next, list) => list[Math.floor(next() * list.length)];
const round = (value, digits) => Math.round(value * 10 ** digits) / 10 ** digits;
const wallText = (ms) => new Date(ms).toISOString().slice(0, 19);
const two = (value) => String(value).padStart(2, "0");
const offsetText = (minutes) =>
  (minutes === 0 ? "Z" : `${minutes < 0 ? "-" : "+"}${two(Math.floor(Math.abs(minutes) / 60))}:${two(Math.abs(minutes) % 60)}`);

/** One sample a minute: down within three minutes, a slow ascent over the middle, a safety stop, and up. */
function profileOf(next, minutes, depth, water) {
  const samples = [];
  for (let minute = 0; minute <= minutes; minute += 1) {
    let at;
    if (minute === 0 || minute === minutes) at = 0;
    else if (minute <= 3) at = (depth * minute) / 3;
    else if (minute >= minutes - 4) at = 5;
    else at = depth - ((depth - 8) * (minute - 3)) / (minutes - 7) + (next() - 0.5);
    const meters = round(Math.min(depth, Math.max(0, at)), 1);
    samples.push([minute * 60, meters, round(water.max - ((water.max - water.min) * meters) / depth, 1)]);
  }
  return { schemaVersion: 1, columns: ["elapsedSeconds", "depthM", "temperatureC"], samples, events: [] };
}

/** The time-weighted mean depth of a profile's samples. */
function meanDepth(samples) {
  let area = 0;
  for (let k = 1; k < samples.length; k += 1) {
    area += ((samples[k][1] + samples[k - 1][1]) / 2) * (samples[k][0] - samples[k - 1][0]);
  }
  return round(area / samples[samples.length - 1][0], 2);
}

function hex64(next) {
  let text = "";
  while (text.length < 64) text += Math.floor(next() * 4_294_967_296).toString(16).padStart(8, "0");
  return text;
}

/** The dive records, oldest first: dive n has number n. */
export function logbookDives(count) {
  const next = random(0x5eed_0029);
  const fileSha = hex64(next);
  const step = twoYearsMs / Math.max(1, count);
  return Array.from({ length: count }, (_, index) => {
    const number = index + 1;
    const entry = index;
    // Each local start stays inside its own slot, so local date order is number order whatever the count.
    const localMs = Math.floor((firstStart + index * step + (next() * step) / 2) / 60_000) * 60_000;
    const site = number % 10 === 0 ? null : pick(next, sites);
    const offset = site?.offsetMinutes ?? 0;
    const minutes = 30 + Math.floor(next() * 31);
    const depth = round(10 + next() * 25, 1);
    const surface = round(20 + next() * 9, 1);
    const water = { min: round(surface - 1 - next() * 3, 1), max: surface };
    const profile = profileOf(next, minutes, depth, water);
    const depths = profile.samples.map((sample) => sample[1]);
    const tags = [...new Set([pick(next, tagPool), pick(next, tagPool)])].slice(0, 1 + Math.floor(next() * 2));
    const buddies = [...new Set(Array.from({ length: Math.floor(next() * 3) }, () => pick(next, buddyPool)))]
      .map((name) => ({ kind: "name", name }));
    if (number === specialBuddy.number) buddies.push({ kind: "name", name: specialBuddy.name });
    const recordingId = `file-${fileSha.slice(0, 20)}-${entry}`;
    const sourceKey = `${fileSha}:${entry}`;
    return {
      id: `${fileSha.slice(0, 20)}-${entry}`,
      importKey: sourceKey,
      sourceFileName: "logbook-fixture.uddf",
      importedAt,
      sourceStartedAtLocal: wallText(localMs),
      sourceTimestampOffsetKnown: true,
      sidecar: {
        schemaVersion: 1,
        title: site ? `${site.name} — ${pick(next, words)}` : `Shore dive ${number}`,
        dive: {
          number,
          startedAt: wallText(localMs) + offsetText(offset),
          durationSeconds: minutes * 60,
          mode: "open-circuit",
          maxDepthM: Math.max(...depths),
          meanDepthM: meanDepth(profile.samples),
          waterTemperatureC: water,
        },
        ...(site ? { site: siteOf(site) } : {}),
        cylinders: [],
        gear: [],
        profiles: [],
        provenance: { sourceFormat: "uddf-3.2", fileSha256: fileSha, importedAt },
      },
      profile,
      recordings: [{ id: recordingId, sourceKey, source: "file", importedAt, profile }],
      primaryRecordingId: recordingId,
      identityRecordingId: recordingId,
      mediaCount: 0,
      storyStatus: "none",
      annotations: { tags, buddies },
    };
  });
}

function siteOf({ name, region, position }) {
  return {
    name,
    ...(region ? { region } : {}),
    ...(position ? { position, positionSource: "dive-file" } : {}),
    sharePosition: false,
  };
}

/** The argument of one `commit_import` that writes the dives into the library at that revision. */
export function commitArgument(count, revision = 4_294_967_296) {
  return { revision, records: logbookDives(count), inventory: null };
}

function main(args) {
  const option = (name, fallback) => {
    const at = args.indexOf(`--${name}`);
    return at < 0 ? fallback : args[at + 1];
  };
  const count = Number(option("count", "250"));
  const revision = Number(option("revision", "4294967296"));
  if (!Number.isSafeInteger(count) || count < 1 || !Number.isSafeInteger(revision) || revision < 0) {
    console.error("usage: node web/scripts/logbookDives.mjs [--count N] [--revision R] [--out FILE]");
    process.exit(2);
  }
  const text = JSON.stringify(commitArgument(count, revision));
  const out = option("out", null);
  if (out) writeFileSync(out, text);
  else process.stdout.write(text);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main(process.argv.slice(2));
