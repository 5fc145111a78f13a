// The plan of "Edit selected dives": the checks of a selection and an edit, in the order the native side
// makes them, the edit as it is sent, and its one-line description. A refusal is thrown as its sentence,
// before anything is sent.

import { normalizeTags } from "../library/model/annotations";
import { combineDivePair } from "../library/model/combine";
import { validateRecord } from "../library/model/record";
import { hasStory } from "../library/model/retention";
import { canonicalJson } from "../library/model/canonical";
import type { DiveRecord } from "../library/model/types";
import type { Snapshot } from "../library/snapshot";
import { trimWhiteSpace } from "../library/model/text";
import { planMerge } from "./mergePlan";

export type EditKind = "tags" | "trip" | "gear" | "combine" | "merge";

export interface EditDraft {
  kind: EditKind;
  remove: boolean;
  tags: string[];
  customTag: string;
  tripId: string;
  gearIds: string[];
}

export type SentEdit =
  | { kind: "tags"; tags: string[]; remove: boolean }
  | { kind: "trip"; id: string; remove: boolean }
  | { kind: "gear"; ids: string[]; remove: boolean }
  | { kind: "combine" | "merge"; record: DiveRecord };

export interface Review {
  edit: SentEdit;
  description: string;
  records: DiveRecord[];
  revision: number;
}

export const changedLibrary = "Your library changed. Refresh and review the changes again.";
export const cloudChanged =
  "A selected cloud log changed. Sync the logbook, review the selected dives, then try again. Your local logs have been kept.";
const maxLinks = 10_000;

const refuse = (sentence: string): never => {
  throw new Error(sentence);
};

/** The selected dives, in the order selected; or the selection's refusal. */
export function selectedRecords(snapshot: Snapshot, ids: readonly string[]): DiveRecord[] {
  if (ids.length < 1 || ids.length > 10_000 || new Set(ids).size !== ids.length) refuse("Choose between 1 and 10,000 distinct dives.");
  const byId = new Map(snapshot.records.map((record) => [record.id, record]));
  return ids.map((id) => byId.get(id) ?? refuse("A selected dive no longer exists. Return to the logbook and select the dives again."));
}

function planTags(records: readonly DiveRecord[], draft: EditDraft): Review["edit"] & { kind: "tags" } {
  const tags = normalizeTags(trimWhiteSpace(draft.customTag) === "" ? draft.tags : [...draft.tags, draft.customTag]);
  if (tags.length === 0) refuse("Choose at least one tag.");
  if (!draft.remove) {
    for (const record of records) {
      const union = new Set([...(record.annotations?.tags ?? []), ...tags]);
      if (union.size > 30) refuse(`“${record.sidecar.title}” would have more than 30 tags. No dives have been changed.`);
    }
  }
  return { kind: "tags", tags, remove: draft.remove };
}

/** More than 10,000 dives once the selection joins the ones already linked. */
const overLimit = (linked: readonly string[], ids: readonly string[]) => new Set([...linked, ...ids]).size > maxLinks;

function describe(snapshot: Snapshot, edit: SentEdit): string {
  switch (edit.kind) {
    case "tags":
      return `${edit.remove ? "Remove tags" : "Add tags"}: ${edit.tags.join(", ")}`;
    case "trip":
      return `${edit.remove ? "Remove from" : "Add to"} local trip: ${snapshot.trips.find((trip) => trip.id === edit.id)?.name ?? ""}`;
    case "gear": {
      const names = edit.ids.map((id) => snapshot.gear.find((item) => item.id === id)?.name ?? id);
      return `${edit.remove ? "Unlink gear" : "Link gear"}: ${names.join(", ")}`;
    }
    default:
      return "";
  }
}

/** The retained dive of a combine: the one with a story, else the first cloud-linked one, else the first. */
export function retainedDive(snapshot: Snapshot, records: readonly DiveRecord[]): DiveRecord {
  return records.find(hasStory) ?? records.find((record) => cloudLinked(snapshot, record)) ?? records[0]!;
}

const cloudLinked = (snapshot: Snapshot, record: DiveRecord) =>
  record.sync != null || snapshot.sync.links.some((link) => link.localId === record.id);

/** A dive with a story draft counts as a draft, whatever its stored status says. */
function withDraftStatus(snapshot: Snapshot, record: DiveRecord): DiveRecord {
  const drafted = (record.storyStatus ?? "none") === "none" && snapshot.drafts.some((draft) => draft.diveId === record.id);
  return drafted ? { ...record, storyStatus: "draft" } : record;
}

function checkCloudIdentities(snapshot: Snapshot, records: readonly DiveRecord[], result: DiveRecord): void {
  const linked = records.filter((record) => cloudLinked(snapshot, record));
  if (linked.length === 0) return;
  const binding = snapshot.sync.binding;
  if (snapshot.logbook?.origin === "account" || !binding || !result.sync) {
    refuse("Keep the cloud-linked log as the retained dive and connect its original cloud logbook before continuing.");
  }
  for (const record of linked) {
    const link = snapshot.sync.links.find((candidate) => candidate.localId === record.id);
    if (typeof record.sync?.revision !== "string" || record.sync.siteId !== binding!.siteId || link?.remoteId !== record.id) {
      refuse("These logs do not have matching cloud identities in this logbook. Sync and resolve their links before continuing.");
    }
  }
}

/** The record of a combine: every further dive combined into the retained one as an alternate recording. */
export function composeCombine(snapshot: Snapshot, selected: readonly DiveRecord[]): DiveRecord {
  if (selected.length < 2 || selected.length > 100) refuse("Choose between 2 and 100 distinct dives to combine.");
  const records = selected.map((record) => withDraftStatus(snapshot, record));
  const trips = new Set(records.filter((record) => record.trip != null).map((record) => JSON.stringify(record.trip)));
  if (trips.size > 1) refuse("These dives have different cloud trip assignments. Resolve them before combining.");
  const kept = retainedDive(snapshot, records);
  let result = kept;
  for (const other of records) {
    if (other === kept) continue;
    const pair = combineDivePair(result, other, result);
    if (pair.status === "different-date") refuse("Combine recordings from the same recorded day. Consecutive dive segments cannot be joined.");
    if (pair.status === "story-conflict") refuse("These dives have separate stories. Keep them separate.");
    result = pair.record ?? result;
  }
  if ((result.absorbedRecordIds ?? []).length > 100 || (result.recordings ?? []).length > 32) {
    refuse("A combined dive can retain at most 100 source entries.");
  }
  checkCloudIdentities(snapshot, records, result);
  const ids = new Set(records.map((record) => record.id));
  const critters = new Set<string>();
  for (const sighting of snapshot.sightings.filter((entry) => ids.has(entry.diveId))) {
    if (critters.has(sighting.critterId)) refuse("These dives have overlapping sightings. Resolve them before combining.");
    critters.add(sighting.critterId);
  }
  validateRecord(result);
  return result;
}

/** The review of a selection and an edit, or the first refusal. */
export function planEdit(snapshot: Snapshot, ids: readonly string[], draft: EditDraft): Review {
  const records = selectedRecords(snapshot, ids);
  const review = (edit: SentEdit, description = describe(snapshot, edit)) =>
    ({ edit, description, records, revision: snapshot.revision });
  switch (draft.kind) {
    case "tags":
      return review(planTags(records, draft));
    case "trip": {
      const trip = snapshot.trips.find((candidate) => candidate.id === draft.tripId) ?? refuse("Choose an existing local trip.");
      if (!draft.remove && overLimit(trip.diveIds, ids)) refuse("A local trip can contain at most 10,000 dives.");
      return review({ kind: "trip", id: trip.id, remove: draft.remove });
    }
    case "gear": {
      const known = new Set(snapshot.gear.map((item) => item.id));
      const ids_ = draft.gearIds;
      if (ids_.length < 1 || ids_.length > 1000 || new Set(ids_).size !== ids_.length || !ids_.every((id) => known.has(id))) {
        refuse("Choose existing gear items, each only once.");
      }
      if (!draft.remove && snapshot.gear.some((item) => ids_.includes(item.id) && overLimit(item.diveIds, ids))) {
        refuse("A gear item can be linked to at most 10,000 dives.");
      }
      return review({ kind: "gear", ids: ids_, remove: draft.remove });
    }
    case "combine": {
      const record = composeCombine(snapshot, records);
      const number = record.sidecar.dive.number;
      return review({ kind: "combine", record }, `Combine ${records.length} dives into “${record.sidecar.title}” (#${number ?? "—"}). ` +
        "Keep its details and primary profile, and retain the other recordings and notes.");
    }
    case "merge": {
      const plan = planMerge(records.map((record) => withDraftStatus(snapshot, record)));
      checkCloudIdentities(snapshot, records, plan.record);
      validateRecord(plan.record);
      return review({ kind: "merge", record: plan.record }, `${plan.description} Retain “${plan.retained.sidecar.title}”.`);
    }
  }
}

/** The cloud re-check before a combine is sent: each cloud-linked dive as the cloud holds it now. */
export async function recheckCloud(snapshot: Snapshot, records: readonly DiveRecord[],
  download: (recordId: string) => Promise<unknown>): Promise<void> {
  for (const record of records.filter((entry) => cloudLinked(snapshot, entry))) {
    const reply = await download(record.id);
    const cloud = (reply as { record?: DiveRecord } | null)?.record;
    const same = cloud !== undefined && cloud.id === record.id && cloud.sync?.siteId === record.sync?.siteId &&
      cloud.sync?.pageId === record.sync?.pageId && cloud.sync?.revision === record.sync?.revision &&
      cloud.storyStatus === record.storyStatus && canonicalJson(cloud.sidecar) === canonicalJson(record.sidecar);
    if (!same) refuse(cloudChanged);
  }
}

