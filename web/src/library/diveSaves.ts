// The library API's writes of one dive: its tags, its buddies, its details, and a dive entered by hand.
// Each checks the dive against the snapshot it was given, runs the record rules, and only then sends.

import { fail } from "../errors";
import { invokeWrite, requireNative } from "../invoke";
import {
  applyDiveDetails, type Buddy, checkAnnotations, type DiveDetails, type DiveRecord, isManualDive, trimWhiteSpace, validateRecord,
} from "./model";
import { type Snapshot, validateSnapshot } from "./snapshot";

export const missingDiveSentence = "This dive is no longer in your library.";

function diveOf(snapshot: Snapshot, diveId: string): DiveRecord {
  return snapshot.records.find((record) => record.id === diveId) ?? fail(missingDiveSentence);
}

export async function saveDiveTags(snapshot: Snapshot, diveId: string, tags: readonly string[]): Promise<Snapshot> {
  const record = diveOf(snapshot, diveId);
  const checked = checkAnnotations({ tags, buddies: record.annotations?.buddies ?? [] });
  return validateSnapshot(await invokeWrite("saveDiveTags", "save_dive_tags", { revision: snapshot.revision, diveId, tags: checked.tags }));
}

export async function saveDiveBuddies(snapshot: Snapshot, diveId: string, buddies: readonly Buddy[]): Promise<Snapshot> {
  const record = diveOf(snapshot, diveId);
  const checked = checkAnnotations({ tags: record.annotations?.tags ?? [], buddies });
  const args = { revision: snapshot.revision, diveId, buddies: checked.buddies };
  return validateSnapshot(await invokeWrite("saveDiveBuddies", "save_dive_buddies", args));
}

/** A map position belongs to a named site; the form's chosen site carries it. */
function checkSitePosition(details: DiveDetails): void {
  if (details.siteSnapshot?.position != null && trimWhiteSpace(details.siteName) === "") {
    fail("Add a dive site name before saving its map location.");
  }
}

/** The record without the given keys of its dive document: a hand-entered dive's figures are the dive's own. */
function withoutSummary(record: DiveRecord): DiveRecord {
  const { recordedSummary: _recorded, summaryCorrections: _corrections, ...sidecar } = record.sidecar;
  return { ...record, sidecar };
}

function commitDive(operation: "saveDiveDetails" | "createManualDive", snapshot: Snapshot, record: DiveRecord) {
  validateRecord(record);
  return invokeWrite(operation, "commit_import", { revision: snapshot.revision, records: [record], inventory: null });
}

export async function saveDiveDetails(snapshot: Snapshot, diveId: string, details: DiveDetails): Promise<Snapshot> {
  const record = diveOf(snapshot, diveId);
  requireNative("saveDiveDetails");
  checkSitePosition(details);
  const manual = isManualDive(record);
  const edited = applyDiveDetails(record, manual ? details : { ...details, profileSummary: null });
  // The edit hands back the very record when the form changed nothing: then there is nothing to write.
  if (edited === record) return snapshot;
  return validateSnapshot(await commitDive("saveDiveDetails", snapshot, manual ? withoutSummary(edited) : edited));
}

export async function createManualDive(snapshot: Snapshot, record: DiveRecord, details: DiveDetails): Promise<Snapshot> {
  requireNative("createManualDive");
  const stored = snapshot.records.some((entry) => entry.id === record.id || entry.importKey === record.importKey);
  if (!isManualDive(record) || !record.importKey.startsWith("manual:") || stored) {
    fail("This dive has already been saved. Reopen it from your logbook.");
  }
  if (!details.profileSummary) fail("Enter the runtime and maximum depth.");
  checkSitePosition(details);
  const { sourceIdentity: _identity, ...edited } = withoutSummary(applyDiveDetails(record, details));
  return validateSnapshot(await commitDive("createManualDive", snapshot, edited));
}
