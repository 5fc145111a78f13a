#!/usr/bin/env node
// quorvel-sync-round: one sync round of the active logbook of $XDG_DATA_HOME, run by the front end's own sync
// engine (the built dist/workers/sync-round.js) under Node, its commands sent to a `quorvel-probe run` child
// through the real router. Prints {"uploaded","downloaded","committed","merged","ms","status"} and exits 0, or
// prints the sentence on standard error and exits 1.
//
//   quorvel-sync-round [--email E --password P] [--phases FILE]
//
// With --phases, FILE gets where the round's time went: per request kind (the account request's own kind), the
// number sent and the milliseconds from writing each line to reading its answer, and the engine's own time
// between them.
//
// With an e-mail and password the child signs in first (the test cloud's password grant); otherwise the
// account restores its saved session as the app does. The build's wrapper adds --probe and --engine.

import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { pathToFileURL } from "node:url";

function options(args) {
  const named = {};
  for (let at = 0; at < args.length; at += 2) {
    if (!args[at].startsWith("--") || at + 1 >= args.length) return null;
    named[args[at].slice(2)] = args[at + 1];
  }
  if (!named.probe || !named.engine || (named.email === undefined) !== (named.password === undefined)) return null;
  if (named.phases === "") return null;
  return named;
}

/** The child's answer lines in order: "ok JSON" resolves, "err TEXT" rejects with the structured error or the sentence. */
function probeChild(probe) {
  const child = spawn(probe, ["run"], { stdio: ["pipe", "pipe", "inherit"] });
  const waiting = [];
  let ended = null;
  createInterface({ input: child.stdout }).on("line", (line) => {
    const next = waiting.shift();
    if (!next) return;
    const text = line.slice(line.indexOf(" ") + 1);
    if (line.startsWith("ok ")) return next.resolve(JSON.parse(text));
    let reason = text;
    try {
      const parsed = JSON.parse(text);
      if (parsed !== null && typeof parsed === "object") reason = parsed;
    } catch {
      // a plain sentence
    }
    next.reject(reason);
  });
  child.on("exit", () => {
    ended = "The local library stopped before the round ended.";
    for (const next of waiting.splice(0)) next.reject(ended);
  });
  const invoke = (name, args) => new Promise((resolve, reject) => {
    if (ended) return reject(ended);
    waiting.push({ resolve, reject });
    // The probe puts its newest revision for a bare @rev and its newest token for a string that is exactly
    // "@token": every "@" goes as an escape, which reads back as the same text, so no record's text can ever
    // be taken for either. A line ends at the first newline, and JSON text has none.
    child.stdin.write(`${name} ${JSON.stringify(args).replaceAll("@", "\\u0040")}\n`);
  });
  const close = () => new Promise((resolve) => {
    if (ended) return resolve();
    child.once("exit", resolve);
    child.stdin.end();
  });
  return { invoke, close };
}

/** The same wrapper, adding each request's time to its kind's total. */
function timed(invoke, phases) {
  return async (name, args) => {
    const kind = name === "account_request" ? String(args.request?.kind) : name;
    const started = performance.now();
    try {
      return await invoke(name, args);
    } finally {
      const phase = (phases[kind] ??= { count: 0, ms: 0 });
      phase.count += 1;
      phase.ms += performance.now() - started;
    }
  };
}

function phaseReport(phases, roundMs) {
  const report = {};
  let waited = 0;
  for (const [kind, { count, ms }] of Object.entries(phases)) {
    report[kind] = { count, ms: Math.round(ms) };
    if (kind !== "load_library") waited += ms;
  }
  report.engine = { ms: Math.round(roundMs - waited) };
  return report;
}

const sentenceOf = (reason) => (typeof reason === "string" ? reason : reason?.message ?? String(reason));

async function main(args) {
  const named = options(args);
  if (!named) {
    process.stderr.write("usage: quorvel-sync-round [--email E --password P] [--phases FILE]\n");
    return 2;
  }
  const { syncRound } = await import(pathToFileURL(named.engine).href);
  const child = probeChild(named.probe);
  try {
    if (named.email !== undefined) {
      await child.invoke("account_request", { request: { kind: "signIn", email: named.email, password: named.password } });
    }
    const phases = {};
    const outcome = await syncRound(named.phases === undefined ? child.invoke : timed(child.invoke, phases));
    if (named.phases !== undefined) writeFileSync(named.phases, `${JSON.stringify(phaseReport(phases, outcome.ms))}\n`);
    if (outcome.status !== "synced") {
      process.stderr.write(`${outcome.message ?? "The sync round stopped before it finished."}\n`);
      return 1;
    }
    const { uploaded, downloaded, committed, merged, ms, status } = outcome;
    process.stdout.write(`${JSON.stringify({ uploaded, downloaded, committed, merged, ms, status })}\n`);
    return 0;
  } catch (reason) {
    process.stderr.write(`${sentenceOf(reason)}\n`);
    return 1;
  } finally {
    await child.close();
  }
}

process.exitCode = await main(process.argv.slice(2));
