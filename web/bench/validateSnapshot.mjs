// Times validateSnapshot on a snapshot the native side wrote: the median of several runs, and where one
// run's time goes (the profiles' checks, the rest).
// usage: node validateSnapshot.mjs SNAPSHOT.json [RUNS]   (bench/validate_snapshot.sh bundles and runs it)
import { readFileSync } from "node:fs";
import { performance } from "node:perf_hooks";
import { validateSnapshot } from "../src/library/snapshot.ts";
import { recordingsOf } from "../src/library/model/index.ts";
import { requireValidProfile } from "../src/library/model/profile.ts";

const [file, runsText = "7"] = process.argv.slice(2);
const runs = Number(runsText);
const text = readFileSync(file, "utf8");
const snapshot = JSON.parse(text);

const elapsed = (work) => {
  const start = performance.now();
  work();
  return performance.now() - start;
};
const median = (work) => {
  const times = Array.from({ length: runs }, () => elapsed(work)).sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
};
const ms = (value) => `${Math.round(value)} ms`;

const profiles = snapshot.records.flatMap((record) => {
  const cylinders = new Set(record.sidecar.cylinders.map((cylinder) => cylinder.id));
  return recordingsOf(record).filter((recording) => recording.profile).map((recording) => [recording.profile, cylinders]);
});
const samples = profiles.reduce((total, [profile]) => total + profile.samples.length, 0);

// validateSnapshot checks each record object once, so every timed run gets a snapshot parsed afresh.
const fresh = () => JSON.parse(text);
validateSnapshot(fresh()); // the first run compiles the checks; it is not counted
const wholeTimes = Array.from({ length: runs }, () => {
  const copy = fresh();
  return elapsed(() => validateSnapshot(copy));
}).sort((a, b) => a - b);
const whole = wholeTimes[Math.floor(wholeTimes.length / 2)];
// The profiles' checks as validateSnapshot runs them: the canonical text is written out only for a profile
// that may be over the size limit.
const profileChecks = median(() => profiles.forEach(([profile, cylinders]) => requireValidProfile(profile, cylinders)));
console.log(JSON.stringify({
  records: snapshot.records.length, samples, megabytes: Math.round(Buffer.byteLength(text) / 1e5) / 10,
  validateSnapshotMs: Math.round(whole), profileChecksMs: Math.round(profileChecks),
  restMs: Math.round(whole - profileChecks), runs,
}));
process.stderr.write(`validateSnapshot ${ms(whole)}: profile checks ${ms(profileChecks)}, the rest ${ms(whole - profileChecks)}\n`);
