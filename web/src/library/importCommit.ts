// The library API's side of an import review: the inventory preview, and the commit of a reviewed plan.
// A dive computer's checkpoint may move only when every downloaded dive is imported, so that a dive left
// out now is offered again by the next download.

import { fail } from "../errors";
import { invokeWrite, requireNative } from "../invoke";
import type { Critter, GearItem, Sighting } from "./inventory";
import { type ImportMergePlan, validateRecord } from "./model";
import { type Snapshot, validateSnapshot } from "./snapshot";

export interface ImportInventory {
  gear: GearItem[];
  critters: Critter[];
  sightings: Sighting[];
}

/** What the native side would add from an import's inventory. */
export interface InventoryPreview {
  gearIds: string[];
  critterIds: string[];
  gearAssignments: number;
  sightings: number;
  removedAssignmentsKept: number;
}

/** What the commit reads of the review model's plan. */
export interface ImportPlan {
  revision: number;
  incoming: { skipped: number; computerReviewToken?: string; computerToken?: string };
  decisions: Readonly<Record<string, { action: "combine" | "keep" | "skip" }>>;
  includedSkipped: readonly string[];
  skipChanges: { skip: string[]; include: string[] };
  result: ImportMergePlan;
  inventory: ImportInventory;
  unresolvedMatches: readonly unknown[];
}

export function reviewImportInventory(plan: ImportPlan): Promise<InventoryPreview> {
  return invokeWrite("reviewImportInventory", "preview_import_inventory", { revision: plan.revision, inventory: plan.inventory });
}

/** Whether the diver left out anything the download holds: a skip, a skipped dive taken back, an unread entry. */
function skipsAnything(plan: ImportPlan): boolean {
  return Object.values(plan.decisions).some((decision) => decision.action === "skip") ||
    plan.includedSkipped.length > 0 || plan.incoming.skipped > 0;
}

export async function commitImportPlan(snapshot: Snapshot, plan: ImportPlan): Promise<ImportMergePlan & { snapshot: Snapshot }> {
  if (plan.revision !== snapshot.revision) fail("Your library changed. Review this file again before importing.");
  requireNative("commitImportPlan");
  if (plan.unresolvedMatches.length > 0) fail("Decide what to do with the possible matches before importing.");
  for (const record of plan.result.changedRecords) validateRecord(record);
  const { computerReviewToken, computerToken } = plan.incoming;
  const answer = await invokeWrite("commitImportPlan", "commit_import", {
    revision: plan.revision,
    records: plan.result.changedRecords,
    inventory: plan.inventory,
    skipChanges: plan.skipChanges,
    ...(computerReviewToken === undefined ? {} : { computerReviewToken }),
    ...(computerToken === undefined || skipsAnything(plan) ? {} : { computerToken }),
  });
  return { ...plan.result, snapshot: validateSnapshot(answer) };
}
