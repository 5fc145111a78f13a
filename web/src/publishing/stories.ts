// What the stories list shows: the site's story copies joined with the account's stories, and the local
// trips joined with their trip copies and the account's trips.

import type { Snapshot } from "../library/snapshot";
import type { Trip } from "../records/trips";
import { copyStatus, type WorkingCopy } from "./workingCopy";

export interface StoryEntry {
  key: string;
  id: string;
  title: string;
  status: string;
  date: string;
  cover: string | null;
  mediaBase: string | null;
  copy: WorkingCopy | null;
  cloud: Record<string, unknown> | null;
}

export interface TripListEntry {
  key: string;
  trip: Trip | null;
  name: string;
  location: string;
  startsOn: string;
  endsOn: string;
  cover: string | null;
  copy: WorkingCopy | null;
  cloud: Record<string, unknown> | null;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

export function mergeStoriesAndTrips(
  snapshot: Snapshot,
  copies: readonly WorkingCopy[],
  cloudStories: readonly Record<string, unknown>[] = [],
  cloudTrips: readonly Record<string, unknown>[] = [],
): { stories: StoryEntry[]; trips: TripListEntry[] } {
  const stories: StoryEntry[] = copies.filter((copy) => copy.kind === "story").map((copy) => {
    const cloud = cloudStories.find((story) => story.id === copy.id) ?? null;
    return {
      key: `story:${copy.id}`, id: copy.id, title: copy.data.title || text(cloud?.title) || "Untitled story", status: copyStatus(copy),
      date: text(copy.publishedAt) || text(cloud?.publishedAt), cover: copy.coverDataUrl, mediaBase: copy.mediaBase, copy, cloud,
    };
  });
  for (const cloud of cloudStories) {
    const id = text(cloud.id);
    if (!id || stories.some((story) => story.id === id)) continue;
    stories.push({
      key: `story:${id}`, id, title: text(cloud.title) || "Untitled story", status: cloud.publishedAt ? "Published" : "On your site",
      date: text(cloud.publishedAt), cover: null, mediaBase: null, copy: null, cloud,
    });
  }
  const tripCopies = copies.filter((copy) => copy.kind === "trip");
  const trips: TripListEntry[] = snapshot.trips.map((trip) => {
    const copy = tripCopies.find((candidate) => candidate.originKey === `trip:${trip.id}`) ?? null;
    const cloud = copy ? cloudTrips.find((entry) => entry.id === copy.id) ?? null : null;
    return {
      key: `trip:${trip.id}`, trip, name: trip.name || "Untitled trip", location: trip.location, startsOn: trip.startsOn,
      endsOn: trip.endsOn, cover: trip.coverDataUrl ?? null, copy, cloud,
    };
  });
  for (const cloud of cloudTrips) {
    const id = text(cloud.id);
    if (!id || trips.some((trip) => trip.copy?.id === id)) continue;
    trips.push({ key: `trip:cloud:${id}`, trip: null, name: text(cloud.title) || "Untitled trip", location: "", startsOn: "", endsOn: "",
      cover: null, copy: null, cloud });
  }
  return { stories, trips };
}
