// What the journal home shows: up to five recent stories and trips (else the five newest dives) for the
// carousel, and the dives still waiting for a story, those with photos or videos first.

import { formatWithUnit } from "../../preferences/units";
import type { DiveRecord } from "../../library/model";
import type { StoryStatus } from "../../library/logbook/storyStatus";
import type { Snapshot } from "../../library/snapshot";
import type { TripEntry } from "../../records/tripRules";

export type JournalKind = "log" | "trip" | "story";

export interface JournalItem {
  kind: JournalKind;
  key: string;
  title: string;
  date: string;
  detail: string;
  cover: string | null;
  mediaBase: string | null;
}

const shown = 5;
const dateValue = (date: string): number => {
  const value = Date.parse(date);
  return Number.isFinite(value) ? value : 0;
};

// The newest-first order of each records list. A snapshot's list is never changed in place, and the home screen
// asks for the order of the same list for its carousel and for its waiting logs, and again as each of its sources
// comes in: at 10,000 dives one sort is a tenth of a second on a busy machine.
const newestOrders = new WeakMap<readonly DiveRecord[], readonly DiveRecord[]>();

/** Dives newest first by start, ties by id; each start is read once, not in every comparison. */
export function newestDives(records: readonly DiveRecord[]): readonly DiveRecord[] {
  let newest = newestOrders.get(records);
  if (newest === undefined) {
    const keyed = records.map((record) => ({ record, start: dateValue(record.sidecar.dive.startedAt) }));
    keyed.sort((a, b) => b.start - a.start || (a.record.id < b.record.id ? -1 : a.record.id > b.record.id ? 1 : 0));
    newest = keyed.map((entry) => entry.record);
    newestOrders.set(records, newest);
  }
  return newest;
}

/** A story item for each private dive story draft of the snapshot. */
export function draftStories(snapshot: Snapshot): JournalItem[] {
  if (snapshot.drafts.length === 0) return [];
  const dives = new Map(snapshot.records.map((record) => [record.id, record]));
  return snapshot.drafts.map((draft) => {
    const event = (draft.source as { event_date?: unknown }).event_date;
    const date = typeof event === "string" ? event : draft.updatedAt || dives.get(draft.diveId)?.sidecar.dive.startedAt || "";
    return {
      kind: "story", key: `story:draft:${draft.diveId}`, title: draft.source.title || dives.get(draft.diveId)?.sidecar.title || "Untitled story",
      date, detail: "Story draft", cover: null, mediaBase: null,
    };
  });
}

export function tripItem(trip: TripEntry): JournalItem {
  return {
    kind: "trip", key: `trip:${trip.key}`, title: trip.name, date: trip.startsOn || trip.endsOn,
    detail: trip.location || "Your trip", cover: trip.cover, mediaBase: null,
  };
}

export function logDetail(record: DiveRecord): string {
  const { dive, site } = record.sidecar;
  const parts = [
    site?.name ?? "",
    Number.isFinite(dive.maxDepthM) ? formatWithUnit(dive.maxDepthM, "depth") : "",
    Number.isFinite(dive.durationSeconds) ? `${Math.round(dive.durationSeconds / 60)} min` : "",
  ];
  return parts.filter((part) => part !== "").join(" · ");
}

function logItem(record: DiveRecord): JournalItem {
  return {
    kind: "log", key: `log:${record.id}`, title: record.sidecar.title, date: record.sourceStartedAtLocal ?? record.sidecar.dive.startedAt,
    detail: logDetail(record), cover: null, mediaBase: null,
  };
}

/** The carousel's items: stories and trips newest first (ties by key), five; without any, the five newest dives. */
export function journalItems(stories: readonly JournalItem[], trips: readonly JournalItem[], records: readonly DiveRecord[]): JournalItem[] {
  const both = [...stories, ...trips];
  if (both.length === 0) return newestDives(records).slice(0, shown).map(logItem);
  return both
    .sort((a, b) => dateValue(b.date) - dateValue(a.date) || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0))
    .slice(0, shown);
}

/**
 * Dives without a story, newest first, those with media before the others, five. A dive's status is worked out
 * only where it can still change the five (a dive with media until five are found, one without until five of
 * those are), not for every dive of a large logbook.
 */
export function logsWithoutStory(records: readonly DiveRecord[], status: (record: DiveRecord) => StoryStatus): DiveRecord[] {
  const withMedia: DiveRecord[] = [];
  const without: DiveRecord[] = [];
  for (const record of newestDives(records)) {
    if (withMedia.length === shown) break;
    const media = (record.mediaCount ?? 0) > 0;
    if (!media && without.length === shown) continue;
    if (status(record) === "none") (media ? withMedia : without).push(record);
  }
  return [...withMedia, ...without].slice(0, shown);
}

/** The slide to show when the items change: the same item where it is still there, else one that exists. */
export function keptSlide(previous: readonly JournalItem[], next: readonly JournalItem[], current: number): number {
  const key = previous[current]?.key;
  const at = key === undefined ? -1 : next.findIndex((item) => item.key === key);
  if (at >= 0) return at;
  return next.length === 0 ? 0 : Math.min(current, next.length - 1);
}

export const advanceMs = 7000;

export interface AdvanceState {
  hovered: boolean;
  focused: boolean;
  chosen: boolean;
  hidden: boolean;
  reducedMotion: boolean;
}

/** Whether the carousel moves on by itself. */
export function advances(count: number, state: AdvanceState): boolean {
  return count > 1 && !state.hovered && !state.focused && !state.chosen && !state.hidden && !state.reducedMotion;
}

export const loadSentences = {
  copies: "Saved story and trip edits could not be loaded.",
  stories: "Account stories could not be refreshed.",
  trips: "Account trips could not be refreshed.",
} as const;

const textOf = (value: unknown): string => (typeof value === "string" ? value : "");

/** Story items of the saved story working copies and the account's stories of the site; a copy wins over its story. */
export function otherStories(copies: readonly Record<string, unknown>[], stories: readonly Record<string, unknown>[], site: string): JournalItem[] {
  const items = new Map<string, JournalItem>();
  for (const story of stories) {
    if (textOf(story.siteId ?? story.site_id ?? site) !== site || textOf(story.id) === "") continue;
    const date = textOf(story.event_date) || textOf(story.publishedAt ?? story.published_at) || textOf(story.updatedAt ?? story.updated_at);
    items.set(`story:${textOf(story.id)}`, {
      kind: "story", key: `story:${textOf(story.id)}`, title: textOf(story.title) || "Untitled story", date,
      detail: story.publishedAt ?? story.published_at ? "Published story" : "Story draft",
      cover: textOf(story.cover ?? story.cover_url) || null, mediaBase: null,
    });
  }
  for (const copy of copies) {
    if (copy.kind !== "story" || textOf(copy.id) === "") continue;
    const data = (typeof copy.data === "object" && copy.data !== null ? copy.data : {}) as Record<string, unknown>;
    items.set(`story:${textOf(copy.id)}`, {
      kind: "story", key: `story:${textOf(copy.id)}`, title: textOf(data.title) || "Untitled story",
      date: textOf(data.event_date) || textOf(copy.publishedAt) || textOf(copy.updatedAt),
      detail: copy.publishedAt ? "Published story" : "Story draft",
      cover: textOf(copy.coverDataUrl) || textOf(data.cover) || null, mediaBase: textOf(copy.mediaBase) || null,
    });
  }
  return [...items.values()];
}
