// The import review model: a pure plan of what an import would do to the library, before anything is saved.
// It sets aside entries the diver skipped before, folds the rest into the library with the library's own
// planner, finds incoming dives that may be recordings of dives already there, and applies the diver's
// decisions (combine, keep separate, skip). The commit sends the plan as it is (commitImportPlan).

import type { ImportInventory, ImportPlan } from "../library/importCommit";
import type { Critter, GearItem, Sighting } from "../library/inventory";
import {
  assignImportedInventory, type DiveRecord, type ImportMergePlan, joinCombinedLog, numberNewDives, planImportMerge, valuesEqual,
} from "../library/model";
import type { Snapshot } from "../library/snapshot";
import type { ImportResult } from "./importAnswer";
import { findMatches, type ImportMatch } from "./importMatches";

export type ImportDecision = { action: "combine"; targetId: string } | { action: "keep" } | { action: "skip" };
export type ImportDecisions = Readonly<Record<string, ImportDecision>>;

export type EntryStatus = "new" | "updated" | "unchanged";
export type EntryNumbering = "kept" | "unnumbered" | "assigned" | "authored";

export interface ImportEntry {
  record: DiveRecord;
  /** The library's record, when the entry updates or repeats one. */
  before?: DiveRecord;
  changes: string[];
  sources: DiveRecord[];
  status: EntryStatus;
  numbering: EntryNumbering;
}

export interface ImportReviewPlan extends ImportPlan {
  incoming: ImportResult;
  decisions: ImportDecisions;
  skippedSources: DiveRecord[];
  combined: number;
  entries: ImportEntry[];
  reviewEntries: ImportEntry[];
  matches: ImportMatch[];
  unresolvedMatches: ImportMatch[];
}

export const changedEntryMessage = "This entry changed. Refresh the preview before deciding.";
export const notAMatchMessage = "Choose one of this entry’s possible matches.";
export const targetDecidedMessage = "Keep the destination dive in this import before combining with it.";
export const absorbedLimitMessage = "A combined dive can retain at most 100 source entries. Keep this entry separate.";
const maxAbsorbed = 100;

/** The sections a diver reads as changes, and where each lives in a record. */
const sections: readonly [string, (record: DiveRecord) => unknown][] = [
  ["Title", (record) => record.sidecar.title],
  ["Dive details", (record) => record.sidecar.dive],
  ["Dive site", (record) => record.sidecar.site],
  ["Gas and cylinders", (record) => record.sidecar.cylinders],
  ["Equipment", (record) => record.sidecar.gear],
  ["Recordings", (record) => record.recordings],
  ["Profile", (record) => record.profile],
  ["Notes", (record) => record.note],
  ["Tags and buddies", (record) => record.annotations],
  ["Conditions", (record) => record.sidecar.conditions],
  ["Source information", (record) => record.sidecar.provenance?.loggedFrom],
  ["Recorded gas information", (record) => record.explicitGasCylinderIds],
];

export function changedSections(before: DiveRecord, after: DiveRecord): string[] {
  const names = sections.filter(([, read]) => !valuesEqual(read(before), read(after))).map(([name]) => name);
  return names.length > 0 ? names : ["Import details"];
}

function numberingOf(record: DiveRecord, existing: boolean): EntryNumbering {
  if (existing) return "kept";
  if (typeof record.sidecar.dive.number !== "number") return "unnumbered";
  return record.importedLogbookNumber === undefined ? "assigned" : "authored";
}

/** One entry per record that received sources, in the order of the records. */
function entriesOf(
  records: readonly DiveRecord[], sources: ReadonlyMap<string, DiveRecord[]>, library: ReadonlyMap<string, DiveRecord>,
  changed: ReadonlySet<string>,
): ImportEntry[] {
  const entries: ImportEntry[] = [];
  for (const record of records) {
    const received = sources.get(record.id);
    if (!received || received.length === 0) continue;
    const before = library.get(record.id);
    const status: EntryStatus = !before ? "new" : changed.has(record.id) ? "updated" : "unchanged";
    entries.push({
      record, ...(before ? { before } : {}), changes: status === "updated" ? changedSections(before!, record) : [],
      sources: received, status, numbering: numberingOf(record, before !== undefined),
    });
  }
  return entries;
}

/** The sources that point at each record. */
function sourcesByTarget(incoming: readonly DiveRecord[], targets: readonly (string | null)[]): Map<string, DiveRecord[]> {
  const map = new Map<string, DiveRecord[]>();
  incoming.forEach((source, at) => {
    const target = targets[at];
    if (target == null) return;
    const list = map.get(target);
    if (list) list.push(source);
    else map.set(target, [source]);
  });
  return map;
}

function checkDecisions(decisions: ImportDecisions, newIds: ReadonlySet<string>, matches: readonly ImportMatch[]): void {
  for (const [id, decision] of Object.entries(decisions)) {
    if (!newIds.has(id)) throw new Error(changedEntryMessage);
    if (decision.action !== "combine") continue;
    const candidates = matches.filter((match) => match.incoming.id === id || match.other.id === id)
      .map((match) => (match.incoming.id === id ? match.other.id : match.incoming.id));
    if (!candidates.includes(decision.targetId)) throw new Error(notAMatchMessage);
    const target = decisions[decision.targetId];
    if (target && target.action !== "keep") throw new Error(targetDecidedMessage);
  }
}

/** The source joins the target as an absorbed entry that the target lists. */
function absorbInto(target: DiveRecord, source: DiveRecord): DiveRecord {
  const listed = target.absorbedRecordIds ?? [];
  const absorbedRecordIds = listed.includes(source.id) ? listed : [...listed, source.id];
  if (absorbedRecordIds.length > maxAbsorbed) throw new Error(absorbedLimitMessage);
  return joinCombinedLog({ ...target, absorbedRecordIds }, source);
}

function placedInventory(payload: ImportResult, incoming: readonly DiveRecord[], targets: readonly (string | null)[]): ImportInventory {
  const diveMap = new Map<string, string>();
  incoming.forEach((source, at) => {
    const target = targets[at];
    if (target != null) diveMap.set(source.id, target);
  });
  const inventory = payload.inventory as unknown as ImportInventory;
  const sightings = (inventory.sightings as Sighting[]).filter((sighting) => diveMap.has(sighting.diveId));
  const named = new Set(sightings.map((sighting) => sighting.critterId));
  const critters = (inventory.critters as Critter[]).filter((critter) => named.has(critter.id));
  const gear = (inventory.gear as GearItem[]).map((item) => ({ ...item, diveIds: item.diveIds.filter((id) => diveMap.has(id)) }));
  return assignImportedInventory({ gear, critters, sightings }, diveMap);
}

export function buildImportPlan(
  snapshot: Snapshot, payload: ImportResult, decisions: ImportDecisions = {}, includedSkipped: readonly string[] = [],
): ImportReviewPlan {
  const remembered = new Set(snapshot.skippedImportKeys ?? []);
  const included = new Set(includedSkipped);
  const setAside = (record: DiveRecord) => remembered.has(record.importKey) && !included.has(record.importKey);
  const skippedSources = payload.records.filter(setAside);
  const considered = payload.records.filter((record) => !setAside(record));

  const targets: (string | null)[] = [];
  const planned = planImportMerge(snapshot.records, considered, (_incomingId, targetId) => void targets.push(targetId));
  const library = new Map(snapshot.records.map((record) => [record.id, record]));
  const changed = new Set(planned.changedRecords.map((record) => record.id));
  const reviewEntries = entriesOf(planned.records, sourcesByTarget(considered, targets), library, changed);
  const newIds = new Set(reviewEntries.filter((entry) => entry.status === "new").map((entry) => entry.record.id));
  const matches = findMatches(planned.records, newIds);

  checkDecisions(decisions, newIds, matches);
  const records = new Map(planned.records.map((record) => [record.id, record]));
  const sourcesOf = sourcesByTarget(considered, targets);
  let combined = 0;
  for (const [id, decision] of Object.entries(decisions)) {
    if (decision.action === "keep") continue;
    const pointsHere = considered.flatMap((_source, at) => (targets[at] === id ? [at] : []));
    if (decision.action === "skip") {
      skippedSources.push(...pointsHere.map((at) => considered[at]!));
      pointsHere.forEach((at) => (targets[at] = null));
    } else {
      combined += 1;
      let target = records.get(decision.targetId)!;
      for (const source of sourcesOf.get(id) ?? []) target = absorbInto(target, source);
      records.set(decision.targetId, target);
      changed.add(decision.targetId);
      pointsHere.forEach((at) => (targets[at] = decision.targetId));
    }
    records.delete(id);
  }

  const remaining = numberNewDives(snapshot.records, [...records.values()]);
  const entries = entriesOf(remaining, sourcesByTarget(considered, targets), library, changed);
  const count = (status: EntryStatus) => entries.filter((entry) => entry.status === status).length;
  const result: ImportMergePlan = {
    records: remaining, added: count("new"), updated: count("updated"), duplicates: count("unchanged"),
    changedRecords: remaining.filter((record) => !library.has(record.id) || changed.has(record.id)),
  };
  const settled = (id: string) => decisions[id]?.action === "combine" || decisions[id]?.action === "skip";
  const unresolvedMatches = matches.filter((match) => decisions[match.incoming.id] === undefined && !settled(match.other.id));

  const skippedKeys = new Set(skippedSources.map((record) => record.importKey));
  const skip = [...new Set(skippedSources.map((record) => record.importKey))].filter((key) => !remembered.has(key));
  return {
    revision: snapshot.revision, incoming: payload, decisions, includedSkipped: [...includedSkipped], skippedSources,
    skipChanges: { skip, include: [...new Set(includedSkipped)].filter((key) => !skippedKeys.has(key)) },
    combined, result, inventory: placedInventory(payload, considered, targets), entries, reviewEntries, matches, unresolvedMatches,
  };
}
