// One round of the active logbook for a script that stands in for the page (quorvel-sync-round): the same
// engine, given the command wrapper the script binds. Built into dist/workers/ beside the import workers.

import { validateSnapshot } from "../../library/snapshot";
import { runRound } from "./round";
import type { RoundOutcome } from "./types";

export type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

/** Loads the library, then runs one round with the library's revision as the scope of every account request. */
export async function syncRound(invoke: Invoke, clock: () => number = () => performance.now()): Promise<RoundOutcome & { ms: number }> {
  const snapshot = validateSnapshot(await invoke("load_library", {}));
  const libraryScope = snapshot.revision;
  const started = clock();
  const outcome = await runRound(snapshot, { send: (request) => invoke("account_request", { request, libraryScope }) });
  return { ...outcome, ms: Math.round(clock() - started) };
}
