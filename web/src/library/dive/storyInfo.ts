// What the dive page knows of the dive's story: whether there is one, its title, the published story and
// the cover. The loads are handed in, so the rule runs the same with the shell's commands and in tests.

import { originKey } from "../../publishing/editorSeeds";
import { chooseCover, coverCandidates } from "../../publishing/storyCover";
import type { DiveRecord } from "../model";
import { valuesEqual } from "../model";
import type { Snapshot } from "../snapshot";

export interface PublishedStory {
  title: string;
  publishedAt: string | null;
  url: string;
  cover: string;
}

export interface StoryInfo {
  hasStory: boolean;
  title: string;
  cloud: PublishedStory | null;
  cover: string;
  errors: string[];
}

export interface StoryLoads {
  /** The working copies of the library's current site. */
  workingCopies(): Promise<unknown[]>;
  /** The published story of a page of the bound site (the editor document). */
  publishedStory(pageId: string): Promise<unknown>;
  /** A stored story photo as a data URL, or null. */
  storyPhoto(siteId: string, hash: string): Promise<string | null>;
}

export const storyTexts = {
  copiesFailed: "Could not load this story’s saved edits.",
  storyFailed: "Could not reach the linked story. Your saved edits are still available.",
} as const;

type Entry = Record<string, unknown>;
const isEntry = (value: unknown): value is Entry => typeof value === "object" && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === "string" ? value : "");

/** The scope of the library's stories: the bound site, else "local". */
export const storyScope = (snapshot: Snapshot): string => snapshot.sync.binding?.siteId ?? "local";

/** The page of the scope this dive is linked to, or null. */
function linkedPage(snapshot: Snapshot, record: DiveRecord): string | null {
  const scope = storyScope(snapshot);
  const pageId = record.sync?.pageId;
  return snapshot.sync.binding && record.sync?.siteId === scope && typeof pageId === "string" && pageId ? pageId : null;
}

/** The dive's own story copy among the scope's copies. */
function storyCopy(snapshot: Snapshot, record: DiveRecord, copies: readonly unknown[]): Entry | null {
  const scope = storyScope(snapshot);
  const key = originKey(snapshot, "Editor", record.id);
  const pageId = record.sync?.siteId === scope ? record.sync?.pageId : undefined;
  const found = copies.find((copy) => isEntry(copy) && copy.kind === "story" && copy.siteId === scope &&
    (copy.recovery === undefined || copy.recovery === null) &&
    (copy.originKey === key || (typeof pageId === "string" && copy.id === pageId)));
  return isEntry(found) ? found : null;
}

/** A copy that only holds what the logbook gave it: never published, and its data still the base it started from. */
const unchangedLogbookCopy = (copy: Entry) => !text(copy.publishedAt) && valuesEqual(copy.data, copy.baseData);

function readPublished(answer: unknown): PublishedStory | null {
  if (!isEntry(answer)) return null;
  return { title: text(answer.title), publishedAt: text(answer.publishedAt) || null, url: text(answer.url), cover: text(answer.cover) };
}

const noneUnlessRecorded = (record: DiveRecord) => (record.storyStatus ?? "none") !== "none";

export async function loadStoryInfo(snapshot: Snapshot, record: DiveRecord, native: boolean, loads: StoryLoads): Promise<StoryInfo> {
  const draft = snapshot.drafts.find((entry) => entry.diveId === record.id) ?? null;
  const info: StoryInfo = { hasStory: draft !== null, title: draft ? text(draft.source.title) : "", cloud: null, cover: "", errors: [] };
  if (!native) {
    info.hasStory ||= noneUnlessRecorded(record);
    info.cover = (await chooseCover(coverCandidates({ document: draft?.source }), async () => null)) ?? "";
    return info;
  }
  const pageId = linkedPage(snapshot, record);
  const [copies, published] = await Promise.allSettled([
    loads.workingCopies(),
    pageId === null ? Promise.resolve(null) : loads.publishedStory(pageId),
  ]);
  let copy: Entry | null = null;
  if (copies.status === "fulfilled") copy = storyCopy(snapshot, record, Array.isArray(copies.value) ? copies.value : []);
  else info.errors.push(storyTexts.copiesFailed);
  if (published.status === "fulfilled") info.cloud = readPublished(published.value);
  else info.errors.push(storyTexts.storyFailed);
  if (info.errors.length > 0) info.hasStory ||= noneUnlessRecorded(record);
  if (copy) {
    if (!unchangedLogbookCopy(copy)) info.hasStory = true;
    const title = isEntry(copy.data) ? text(copy.data.title) : "";
    if (title) info.title = title;
  }
  if (info.cloud) info.hasStory = true;
  const candidates = coverCandidates({
    coverDataUrl: copy?.coverDataUrl, document: copy ? copy.data : draft?.source, mediaBase: copy?.mediaBase,
    publishedCover: info.cloud?.cover,
  });
  info.cover = (await chooseCover(candidates, (key) => loads.storyPhoto(storyScope(snapshot), key))) ?? "";
  return info;
}
