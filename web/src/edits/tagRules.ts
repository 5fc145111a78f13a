// The rules of the tag editor: which tags it offers, and each change of the chosen list made only when the
// list still follows the rules `save_dive_tags` applies (the shared case table checks both sides alike).

import { normalizeTag, normalizeTags, suggestedTags } from "../library/model/annotations";
import type { DiveRecord } from "../library/model";
import { trimWhiteSpace } from "../library/model/text";
import type { Snapshot } from "../library/snapshot";

export const tagCountNote = " / 30 tags · Saved privately with your logbook. Changes sync automatically when connected.";

export type TagChange = { tags: string[]; error?: undefined } | { tags?: undefined; error: string };

/** The chosen list after a change, normalized; or the rule it would break, with the list left as it was. */
export function changeTags(next: readonly string[]): TagChange {
  try {
    return { tags: normalizeTags(next) };
  } catch (error) {
    return { error: (error as Error).message };
  }
}

/** Chosen tags toggled: a chosen one goes, another is appended. */
export function toggleTag(chosen: readonly string[], tag: string): TagChange {
  const normalized = normalizeTag(tag);
  return changeTags(chosen.includes(normalized) ? chosen.filter((kept) => kept !== normalized) : [...chosen, tag]);
}

/** The toggles: the suggested tags, then the dive's own and the chosen ones, each once. */
export function offeredTags(record: DiveRecord, chosen: readonly string[]): string[] {
  return [...new Set([...suggestedTags, ...(record.annotations?.tags ?? []), ...chosen])];
}

/** Completions of the custom tag: every tag of the library, once, sorted, the first 100. */
export function knownTags(snapshot: Snapshot): string[] {
  const all = new Set(snapshot.records.flatMap((record) => record.annotations?.tags ?? []));
  return [...all].sort().slice(0, 100);
}

/** What "Save tags" sends: the chosen tags and the typed custom tag when it is not blank. */
export function tagsToSave(chosen: readonly string[], custom: string): TagChange {
  return changeTags(trimWhiteSpace(custom) === "" ? chosen : [...chosen, custom]);
}

/** The record image the form frame keeps: whether the dive is there, and its tags. */
export function tagsImage(snapshot: Snapshot, diveId: string): string {
  const record = snapshot.records.find((candidate) => candidate.id === diveId);
  return JSON.stringify(record ? record.annotations?.tags ?? [] : null);
}
