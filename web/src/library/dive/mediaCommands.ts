// The commands of a dive's media and story, each answer read once here: snapshots through the snapshot
// check, media lists through their reader. Native refusals reach the page unchanged.

import { invoke, mediaOrigin } from "../../invoke";
import { heldRevision } from "../api";
import { type Snapshot, validateSnapshot } from "../snapshot";
import { type LogMedia, readLogMedia } from "./moments";
import type { StoryLoads } from "./storyInfo";

export async function loadLogMedia(snapshot: Snapshot, diveId: string): Promise<LogMedia[]> {
  return readLogMedia(await invoke("load_log_media", { revision: snapshot.revision, diveId }));
}

/** Opens the file picker; the new snapshot, or null when the diver chose nothing. */
export async function pickLogMedia(snapshot: Snapshot, diveId: string): Promise<Snapshot | null> {
  const answer = await invoke("pick_log_media", { revision: snapshot.revision, diveId });
  return answer === null ? null : validateSnapshot(answer);
}

/** Links a medium at a time of the dive (null clears the stored link), or removes it from the log. */
export async function changeLogMedia(snapshot: Snapshot, id: string, change: { remove: true } | { seconds: number | null }): Promise<Snapshot> {
  const args = "remove" in change
    ? { revision: snapshot.revision, id, remove: true }
    : { revision: snapshot.revision, id, remove: false, ...(change.seconds === null ? {} : { seconds: change.seconds }) };
  return validateSnapshot(await invoke("change_log_media", args));
}

/** A referenced file granted to the web view: its canonical path and its length in bytes. */
export interface FilePreview {
  path: string;
  size: number;
}

/** The bytes of a binary string (as atob gives it); a plain loop, since a mebibyte goes through it per read. */
export function bytesOf(binary: string): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

/** Grants the web view one referenced file and tells where it is and how long. */
export async function previewLogMedia(snapshot: Snapshot, id: string): Promise<FilePreview> {
  const answer = (await invoke("preview_log_media", { revision: snapshot.revision, id })) as Partial<FilePreview> | null;
  if (typeof answer?.path !== "string" || typeof answer.size !== "number") throw new Error("The media preview answer is unreadable.");
  return { path: answer.path, size: answer.size };
}

/** Bytes of a referenced file, at most a mebibyte at a time; fewer at its end. */
export async function readLogMediaRange(snapshot: Snapshot, id: string, offset: number, length: number): Promise<Uint8Array> {
  const text = await invoke("read_log_media_range", { revision: snapshot.revision, id, offset, length });
  return bytesOf(atob(typeof text === "string" ? text : ""));
}

/** Stores a referenced file's thumbnail and capture time (null clears a stored one). */
export async function cacheLogMediaPreview(
  snapshot: Snapshot, id: string, thumbnail: string, capturedAt: string | null,
): Promise<Snapshot> {
  return validateSnapshot(await invoke("cache_log_media_preview", { revision: snapshot.revision, id, thumbnail, capturedAt }));
}

/** The address the asset scheme serves a granted file at. */
export const assetUrl = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;

/**
 * The address a media element plays a granted file from: the shell's loopback media origin when it offers
 * one (its media player reads no custom scheme), else null.
 */
export const mediaUrl = (path: string): string | null => {
  const origin = mediaOrigin();
  return origin ? `${origin}/${encodeURIComponent(path)}` : null;
};

/** A medium kept in the logbook, as a data URL, for the moment dialog's preview. */
export async function readStoredMedia(snapshot: Snapshot, id: string): Promise<string> {
  const answer = (await invoke("read_log_media", { revision: snapshot.revision, id })) as { dataUrl?: unknown } | null;
  return typeof answer?.dataUrl === "string" ? answer.dataUrl : "";
}

const scope = () => {
  const revision = heldRevision();
  return revision === null ? {} : { libraryScope: revision };
};

export const storyLoads: StoryLoads = {
  workingCopies: () => invoke("load_working_copies"),
  publishedStory: (pageId) => invoke("account_request", { request: { kind: "story", pageId }, ...scope() }),
  storyPhoto: (siteId, hash) => invoke("load_story_photo", { siteId, hash }),
};
