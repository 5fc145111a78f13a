#!/usr/bin/env node
// Runs the built import workers of dist/workers (the files the shell embeds) under Node, one message each,
// and prints the worker's one answer as compact JSON; exits 0 for {result} and 1 for {error}.
//
//   node scripts/import-worker.mjs file PATH [--name NAME] [--summary]
//   node scripts/import-worker.mjs computer MESSAGE.json [--summary]
//
// "file" runs the file check on the name and size first, as the page does, then sends {bytes, name} with the
// bytes transferred; "computer" sends the message {raw, device, existing} as read. --summary prints the counts
// {"records", "skipped", "warnings"} in place of the records.

import { existsSync, readFileSync, statSync } from "node:fs";
import { basename } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { getHeapStatistics } from "node:v8";
import { isMainThread, parentPort, Worker, workerData } from "node:worker_threads";

const workers = fileURLToPath(new URL("../dist/workers/", import.meta.url));

if (!isMainThread) {
  // The worker's own scope as a browser gives it: the message arrives through onmessage, the answer leaves
  // through postMessage. The port holds the message until the listener is added.
  globalThis.self = globalThis;
  globalThis.postMessage = (message) => parentPort.postMessage(message);
  await import(pathToFileURL(workerData.script).href);
  parentPort.once("message", (data) => globalThis.onmessage?.({ data }));
} else {
  process.exitCode = await main(process.argv.slice(2));
}

function usage() {
  process.stderr.write("usage: import-worker.mjs file PATH [--name NAME] [--summary] | computer MESSAGE.json [--summary]\n");
  return 2;
}

function print(answer, summary) {
  const shown = summary && answer.result
    ? { records: answer.result.records.length, skipped: answer.result.skipped, warnings: answer.result.warnings.length }
    : answer;
  process.stdout.write(`${JSON.stringify(shown)}\n`);
  return answer.result ? 0 : 1;
}

/** Runs one built worker on one message; the heap limit given to node applies to the worker too. */
function run(script, message, transfer) {
  const maxOldGenerationSizeMb = Math.floor(getHeapStatistics().heap_size_limit / 2 ** 20);
  const worker = new Worker(fileURLToPath(import.meta.url), { workerData: { script }, resourceLimits: { maxOldGenerationSizeMb } });
  return new Promise((resolve) => {
    worker.once("message", (answer) => resolve(answer));
    worker.once("error", (error) => resolve({ error: error?.message || String(error) }));
    worker.once("exit", (code) => resolve({ error: `The import worker stopped (exit code ${code}).` }));
    worker.postMessage(message, transfer);
  }).finally(() => worker.terminate());
}

async function main(args) {
  const [mode, path, ...rest] = args;
  const summary = rest.includes("--summary");
  if (!path || (mode !== "file" && mode !== "computer")) return usage();
  const script = `${workers}${mode === "file" ? "file-import.js" : "computer-import.js"}`;
  if (!existsSync(script)) {
    process.stderr.write(`${script} is missing: build the front end first (npm run build in web/).\n`);
    return 2;
  }
  if (mode === "computer") return print(await run(script, JSON.parse(readFileSync(path, "utf8"))), summary);

  const at = rest.indexOf("--name");
  const name = at >= 0 && rest[at + 1] !== undefined ? rest[at + 1] : basename(path);
  const { checkImportFile } = await import(pathToFileURL(`${workers}import-file-check.js`).href);
  let size = null;
  try {
    size = statSync(path).size;
  } catch {
    // The name is checked first all the same: the page refuses a wrong name before it looks at the file.
  }
  const check = checkImportFile(name, size ?? 0);
  if (check.error) return print({ error: check.error }, summary);
  if (size === null) return print({ error: `${path} could not be read.` }, summary);
  const read = readFileSync(path);
  // A small file's buffer may be a slice of a shared pool; only a buffer of its own can be transferred.
  const bytes = read.byteOffset === 0 && read.buffer.byteLength === read.length ? read.buffer : new Uint8Array(read).buffer;
  return print(await run(script, { bytes, name }, [bytes]), summary);
}
