// Whether a dive has a story, and how far it got: one rule for the logbook list, the home screen and the
// stories screen. What the site says wins over the saved copies, and those over what the record remembers.

import { originKey } from "../../publishing/editorSeeds";
import type { DiveRecord } from "../model";
import type { Draft, Snapshot } from "../snapshot";

export type StoryStatus = "none" | "draft" | "published";

/** A saved story working copy, as far as the status needs it. */
export interface StoryCopy {
  kind: string;
  id: string;
  siteId: string;
  originKey: string | null;
  recovery?: unknown;
  publishedAt?: string | null;
  coverDataUrl?: unknown;
  mediaBase?: unknown;
  /** The story document. */
  data?: unknown;
}

/** A story of the bound site. */
export interface SiteStory {
  id: string;
  siteId: string;
  publishedAt?: string | null;
  cover?: unknown;
}

export const rowStatusLabels: Record<StoryStatus, string> = { none: "", draft: "Private draft", published: "Published story" };
export const quickViewStatusLabels: Record<StoryStatus, string> = {
  none: "Private log", draft: "Private draft", published: "Published story",
};

const siteKey = (siteId: unknown, id: unknown) =>
  (typeof siteId === "string" && typeof id === "string" ? `${siteId}\n${id}` : null);

const published = (entry: { publishedAt?: string | null }): StoryStatus => (entry.publishedAt ? "published" : "draft");

/** The story pieces of one dive that the status and the cover are read from. */
export interface StoryParts {
  story?: SiteStory;
  copy?: StoryCopy;
  draft?: Draft;
}

/**
 * The story pieces of each dive of the snapshot, given the fetched copies and stories. The lookups are built
 * once, so asking for every dive of a large logbook costs one pass.
 */
export function storyPartsRule(
  snapshot: Snapshot, copies: readonly StoryCopy[], stories: readonly SiteStory[],
): (record: DiveRecord) => StoryParts {
  const storyBySite = new Map<string, SiteStory>();
  for (const story of stories) {
    const key = siteKey(story.siteId, story.id);
    if (key && !storyBySite.has(key)) storyBySite.set(key, story);
  }
  const copyByOrigin = new Map<string, StoryCopy>();
  const copyBySite = new Map<string, StoryCopy>();
  for (const copy of copies) {
    if (copy.kind !== "story" || (copy.recovery !== undefined && copy.recovery !== null)) continue;
    if (copy.originKey && !copyByOrigin.has(copy.originKey)) copyByOrigin.set(copy.originKey, copy);
    const key = siteKey(copy.siteId, copy.id);
    if (key && !copyBySite.has(key)) copyBySite.set(key, copy);
  }
  const drafts = new Map(snapshot.drafts.map((draft) => [draft.diveId, draft]));
  return (record) => {
    const key = siteKey(record.sync?.siteId, record.sync?.pageId);
    return {
      story: key ? storyBySite.get(key) : undefined,
      copy: copyByOrigin.get(originKey(snapshot, "Editor", record.id)) ?? (key ? copyBySite.get(key) : undefined),
      draft: drafts.get(record.id),
    };
  };
}

/** A dive's status from its pieces: what the site says wins over the saved copy, and that over the record. */
export function storyStatus(record: DiveRecord, { story, copy, draft }: StoryParts): StoryStatus {
  if (story) return published(story);
  if (copy) return published(copy);
  if (record.storyStatus === "published") return "published";
  if (draft) return "draft";
  return record.storyStatus ?? "none";
}

/** The status of each dive of the snapshot, given the fetched copies and stories. */
export function storyStatusRule(
  snapshot: Snapshot, copies: readonly StoryCopy[], stories: readonly SiteStory[],
): (record: DiveRecord) => StoryStatus {
  const partsOf = storyPartsRule(snapshot, copies, stories);
  return (record) => storyStatus(record, partsOf(record));
}
