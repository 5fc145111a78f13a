// A story or trip working copy as the native side keeps it, and the commands and account requests that
// save, sync, publish, unpublish and delete it. Every refusal rejects with the native sentence unchanged.

import { accountRequest } from "../account/accountRequest";
import { invoke } from "../invoke";

export interface WorkingCopy {
  automaticAccountSave: boolean;
  recovery: unknown;
  coverDataUrl: string | null;
  mediaBase: string | null;
  publishedAt: string | null;
  id: string;
  kind: "story" | "trip";
  siteId: string;
  originKey: string | null;
  data: StoryData;
  baseData: unknown;
  baseRevision: string | null;
  revision: number;
}

export interface TextBlock {
  id: string;
  type: string;
  style?: string;
  content?: string;
  [key: string]: unknown;
}

export interface StoryData {
  title?: string;
  blocks?: TextBlock[];
  [key: string]: unknown;
}

export const otherSiteSentence = "This working copy belongs to another site.";

/** Every saved copy of the site ("local" without a binding), newest first. */
export async function siteCopies(siteId: string): Promise<WorkingCopy[]> {
  const copies = (await invoke("load_working_copies")) as WorkingCopy[];
  return copies.filter((copy) => copy.siteId === siteId);
}

/** The copy of that kind and id, or null when none is saved. */
export async function findCopy(siteId: string, kind: WorkingCopy["kind"], id: string): Promise<WorkingCopy | null> {
  return (await siteCopies(siteId)).find((copy) => copy.kind === kind && copy.id === id) ?? null;
}

/** A new story copy: revision 0 until its first save. A story made here may be kept in step with the
 *  account without asking, so the background account save takes it once it has been synced. */
export function newStoryCopy(siteId: string, id: string, originKey: string | null, data: unknown): WorkingCopy {
  const document = data && typeof data === "object" && !Array.isArray(data) ? (data as StoryData) : {};
  return {
    automaticAccountSave: true, recovery: null, coverDataUrl: null, mediaBase: null, publishedAt: null, id, kind: "story",
    siteId, originKey, data: { title: "", blocks: [], ...document }, baseData: null, baseRevision: null, revision: 0,
  };
}

export async function saveCopy(copy: WorkingCopy): Promise<WorkingCopy> {
  return (await invoke("save_working_copy", { copy })) as WorkingCopy;
}

// An answered copy must be of this site and carry a safe revision before it replaces the one shown.
function checked(siteId: string, answer: unknown): WorkingCopy {
  const copy = answer as WorkingCopy | null;
  if (!copy || copy.siteId !== siteId || !Number.isSafeInteger(copy.revision)) throw new Error(otherSiteSentence);
  return copy;
}

export async function syncCopy(siteId: string, copy: WorkingCopy): Promise<WorkingCopy> {
  return checked(siteId, await accountRequest({ kind: "syncContent", contentKind: copy.kind, id: copy.id }));
}

export async function publishCopy(siteId: string, copy: WorkingCopy): Promise<WorkingCopy> {
  return checked(siteId, await accountRequest({ kind: "publishContent", id: copy.id }));
}

export async function unpublishCopy(siteId: string, copy: WorkingCopy): Promise<WorkingCopy> {
  return checked(siteId, await accountRequest({ kind: "unpublishContent", id: copy.id, revision: copy.revision }));
}

export async function deleteSyncedStory(copy: WorkingCopy, moveMediaToLibrary: boolean): Promise<void> {
  await accountRequest({ kind: "deleteContent", id: copy.id, revision: copy.revision, moveMediaToLibrary });
}

export async function deleteLocalStory(copy: WorkingCopy): Promise<void> {
  await invoke("delete_local_story", { id: copy.id, revision: copy.revision });
}

export const notSavedYet = "Not saved yet";

/** What the editor and the story list say of a copy. */
export function copyStatus(copy: WorkingCopy): string {
  // A copy of revision 0 has never been stored: nothing of it is on this computer yet.
  if (copy.revision === 0) return notSavedYet;
  if (copy.publishedAt) return "Published";
  if (copy.baseRevision && JSON.stringify(copy.data) === JSON.stringify(copy.baseData)) return "Synced";
  return "Changes saved on this computer";
}

/** The text of an error as the native side worded it. */
export function sentence(error: unknown): string {
  if (error && typeof error === "object" && "message" in error) return String((error as { message: unknown }).message);
  return String(error);
}
