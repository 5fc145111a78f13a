// Compares the front end's list of commands (web/src/commands.ts: the `Commands`
// interface) with the native table that `quorvel-probe commands` prints: the same names
// in the same order, and per command the same argument keys with the same optionality.
// Usage: node commands_ts_check.mjs PROBE COMMANDS_TS
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

const [probe, source] = process.argv.slice(2);
const require = createRequire(path.resolve(path.dirname(source), "../package.json"));
const ts = require("typescript");

function frontEndCommands() {
  const file = ts.createSourceFile(source, readFileSync(source, "utf8"), ts.ScriptTarget.Latest, true);
  const table = file.statements.find((s) => ts.isInterfaceDeclaration(s) && s.name.text === "Commands");
  if (!table) throw new Error(`${source} declares no interface Commands`);
  return table.members.map((member) => {
    const name = member.name.getText(file);
    const args = member.type.members.find((m) => m.name.getText(file) === "args");
    if (!args) throw new Error(`${name} has no args in ${source}`);
    const keys = ts.isTypeLiteralNode(args.type)
      ? args.type.members.map((m) => ({ key: m.name.getText(file), optional: Boolean(m.questionToken) }))
      : [];  // Record<string, never>
    return { name, keys };
  });
}

function nativeCommands() {
  const rows = JSON.parse(execFileSync(probe, ["commands"], { encoding: "utf8" }));
  return rows.map((row) => ({ name: row.name, keys: row.args.map((a) => ({ key: a.key, optional: a.optional })) }));
}

const describe = (keys) => keys.map((k) => k.key + (k.optional ? "?" : "")).sort().join(", ");
const front = frontEndCommands();
const native = nativeCommands();
const problems = [];
const frontNames = front.map((c) => c.name);
const nativeNames = native.map((c) => c.name);
for (const name of frontNames) if (!nativeNames.includes(name)) problems.push(`${name}: in ${source} but not in the native table`);
for (const name of nativeNames) if (!frontNames.includes(name)) problems.push(`${name}: in the native table but not in ${source}`);
if (problems.length === 0 && frontNames.join() !== nativeNames.join())
  problems.push(`the commands are listed in another order than the native table's`);
for (const command of front) {
  const row = native.find((c) => c.name === command.name);
  if (row && describe(row.keys) !== describe(command.keys))
    problems.push(`${command.name}: arguments {${describe(command.keys)}} in ${source}, {${describe(row.keys)}} natively`);
}
for (const problem of problems) console.log(problem);
process.exit(problems.length ? 1 : 0);
