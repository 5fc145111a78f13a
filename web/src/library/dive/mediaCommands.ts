// The commands of a dive's media and story, each answer read once here: snapshots through the snapshot
// check, media lists through their reader. Native refusals reach the page unchanged.

import { invoke } from "../../invoke";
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
