// @vitest-environment node
// Speed of the import workers' work on generated inputs, three runs each: a 1,000-dive Subsurface XML file of
// 120 samples a dive (goal: at most 3,000 ms), a 1,000-dive UDDF file of 120 waypoints a dive with an equipment
// list and observations (goal: at most 3,500 ms) and a 1,000-recording download (goal: at most 2,000 ms). The
// memory case reads a 40 MiB Subsurface file through the built worker with Node's heap capped at 384 MiB, once
// (it fails when the worker runs out of memory), so that the whole file runs within a minute.

import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bench, describe } from "vitest";
import { importDownload } from "../src/computers/computerImport";
import { importFile } from "../src/computers/fileImport";
import { downloadMessage, subsurfaceLog, uddfLog } from "./importInputs";

const runs = { iterations: 3, time: 0, warmupIterations: 0, warmupTime: 0 };
const once = { ...runs, iterations: 1 };

/** Fails the run when an import answered with an error: a benchmark of a refusal measures nothing. */
function accepted(answer: { result?: { records: unknown[] }; error?: string }, records: number): void {
  if (!answer.result) throw new Error(answer.error);
  if (answer.result.records.length !== records) throw new Error(`${answer.result.records.length} records, not ${records}`);
}

const log = subsurfaceLog(1000, 120);
const uddf = uddfLog(1000, 120);
const download = downloadMessage(1000, 300);

describe("import workers", () => {
  bench("file import: 1,000-dive Subsurface XML", async () => {
    // The worker receives its own copy of the bytes; importing twice from one buffer is the same work.
    accepted(await importFile(log, "bench.xml"), 1000);
  }, runs);

  bench("file import: 1,000-dive UDDF", async () => {
    const answer = await importFile(uddf, "bench.uddf");
    accepted(answer, 1000);
    // The inventory is part of the work measured: every dive used gear and saw wildlife.
    if (answer.result?.inventory.sightings.length !== 3000) throw new Error("the inventory is not the one generated");
  }, runs);

  bench("computer import: 1,000-recording download", () => {
    accepted(importDownload(download), 1000);
  }, runs);

  bench("file import: 40 MiB Subsurface XML, built worker, heap capped at 384 MiB", () => {
    if (!existsSync("dist/workers/file-import.js")) execFileSync("npx", ["vite", "build", "--config", "vite.workers.config.ts"], { stdio: "ignore" });
    const folder = mkdtempSync(join(tmpdir(), "quorvel-import-"));
    try {
      const file = join(folder, "large.xml");
      const bytes = subsurfaceLog(4300, 120);
      if (bytes.length < 40 * 2 ** 20) throw new Error(`the generated file has only ${bytes.length} bytes`);
      writeFileSync(file, bytes);
      const printed = execFileSync("node", ["--max-old-space-size=384", "scripts/import-worker.mjs", "file", file, "--summary"], { encoding: "utf8" });
      if (JSON.parse(printed).records !== 4300) throw new Error(printed);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  }, once);
});
