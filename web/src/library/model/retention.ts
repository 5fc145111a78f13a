// What makes one of several copies of a dive the one worth keeping: a story above all, then a cloud link,
// a trip, attached media, a note and the number of its recordings.

import { recordingsOf } from "./recordings";
import { trimWhiteSpace } from "./text";
import type { DiveRecord } from "./types";

type StoryStatus = NonNullable<DiveRecord["storyStatus"]>;

const storyRanks: Record<StoryStatus, number> = { none: 0, draft: 1, published: 2 };

/** none 0, draft 1, published 2; a record without a status has no story. */
export function storyRank(record: DiveRecord): number {
  return storyRanks[record.storyStatus ?? "none"] ?? 0;
}

export const hasStory = (record: DiveRecord): boolean => storyRank(record) > 0;

export const isSynced = (record: DiveRecord): boolean => record.sync != null;

const hasNote = (record: DiveRecord): boolean => typeof record.note === "string" && trimWhiteSpace(record.note) !== "";

export function retentionScore(record: DiveRecord): number {
  const media = Math.min(Math.max(0, record.mediaCount ?? 0), 1000);
  return storyRank(record) * 1_000_000 + (isSynced(record) ? 100_000 : 0) + (record.trip != null ? 10_000 : 0) +
    10 * media + (hasNote(record) ? 5 : 0) + recordingsOf(record).length;
}

/** The first record of the highest score, or undefined for an empty list. */
export function bestRetained(records: readonly DiveRecord[]): DiveRecord | undefined {
  let best: DiveRecord | undefined;
  let bestScore = -Infinity;
  for (const record of records) {
    const score = retentionScore(record);
    if (score > bestScore) [best, bestScore] = [record, score];
  }
  return best;
}
