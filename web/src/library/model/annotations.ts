// Dive tags and buddies: checked on their own, normalized (trimmed, tags lower-cased, repeats dropped)
// and refused with a sentence the tag and buddy editors show as it is.

import { isObject } from "./primitives";
import { foldCase, trimWhiteSpace } from "./text";
import type { Annotations, Buddy } from "./types";

export const suggestedTags = ["deco", "rebreather", "wreck", "night", "drift", "reef", "training", "photography"] as const;

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export const isUuid = (value: unknown): value is string => typeof value === "string" && uuidPattern.test(value);

/** A tag as stored: trimmed, leading "#" signs removed, trimmed again, lower-cased. */
export function normalizeTag(tag: string): string {
  return foldCase(trimWhiteSpace(trimWhiteSpace(tag).replace(/^#+/, "")));
}

export function checkAnnotations(value: unknown): Annotations {
  if (!isObject(value)) throw new Error("Invalid dive annotations.");
  if (Object.keys(value).some((key) => key !== "tags" && key !== "buddies")) throw new Error("Unsupported dive annotation.");
  if (!Array.isArray(value.tags) || value.tags.length > 30) throw new Error("Use at most 30 dive tags.");
  const tags = value.tags.map((tag: unknown) => {
    if (typeof tag !== "string") throw new Error("Dive tags must be text.");
    const normalized = normalizeTag(tag);
    if (normalized.length < 1 || normalized.length > 40) throw new Error("Keep each dive tag between 1 and 40 characters.");
    return normalized;
  });
  if (!Array.isArray(value.buddies) || value.buddies.length > 30) throw new Error("Add at most 30 dive buddies.");
  const buddies = value.buddies.map(checkBuddy);
  return { tags: [...new Set(tags)], buddies: withoutRepeatedBuddies(buddies) };
}

/** The key two buddies share when they are the same buddy: the profile's site id, or the folded name. */
export function buddyKey(buddy: Buddy): string {
  return buddy.kind === "profile" ? `profile:${buddy.siteId ?? ""}` : `name:${foldCase(buddy.name)}`;
}

function withoutRepeatedBuddies(buddies: readonly Buddy[]): Buddy[] {
  const seen = new Set<string>();
  return buddies.filter((buddy) => {
    const key = buddyKey(buddy);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

function checkBuddy(value: unknown): Buddy {
  if (!isObject(value)) throw new Error("Invalid dive buddy.");
  if (Object.keys(value).some((key) => !["kind", "name", "siteId", "invitationId"].includes(key))) {
    throw new Error("Unsupported buddy field.");
  }
  const name = typeof value.name === "string" ? trimWhiteSpace(value.name) : "";
  if (name.length < 1 || name.length > 200) throw new Error("Add a buddy name of at most 200 characters.");
  if (value.invitationId !== undefined && !isUuid(value.invitationId)) throw new Error("Invalid buddy invitation.");
  const invitation = value.invitationId === undefined ? {} : { invitationId: value.invitationId };
  if (value.kind === "name" && value.siteId === undefined) return { kind: "name", name, ...invitation };
  if (value.kind === "profile" && isUuid(value.siteId)) return { kind: "profile", name, siteId: value.siteId, ...invitation };
  throw new Error("Choose a Quorvel profile or add a name-only buddy.");
}

/**
 * A dive's tag list as the tag editor and `save_dive_tags` keep it: at most 30 as given, each normalized,
 * 1 to 40 UTF-16 code units, repeats dropped in order. Throws the native side's sentence.
 */
export function normalizeTags(tags: readonly string[]): string[] {
  if (tags.length > 30) throw new Error("Use at most 30 dive tags.");
  const kept: string[] = [];
  for (const tag of tags) {
    const normalized = normalizeTag(tag);
    if (normalized.length < 1 || normalized.length > 40) throw new Error("Keep each dive tag between 1 and 40 characters.");
    if (!kept.includes(normalized)) kept.push(normalized);
  }
  return kept;
}

const buddyMembers = ["kind", "name", "siteId", "invitationId"];

/**
 * A dive's buddy list as `save_dive_buddies` keeps it: names trimmed, the first entry of each key kept, other
 * members as sent. The checks run in the native order, so the first failing entry gives the native sentence.
 */
export function normalizeBuddies(buddies: readonly unknown[]): Buddy[] {
  if (buddies.length > 30) throw new Error("Add at most 30 dive buddies.");
  const seen = new Set<string>();
  const kept: Buddy[] = [];
  for (const entry of buddies) {
    const [buddy, key] = checkBuddyEntry(entry);
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(buddy);
  }
  return kept;
}

function checkBuddyEntry(value: unknown): [Buddy, string] {
  if (!isObject(value)) throw new Error("Invalid dive buddy.");
  if (Object.keys(value).some((key) => !buddyMembers.includes(key))) throw new Error("Unsupported buddy field.");
  if (typeof value.name !== "string") throw new Error("Add a buddy name.");
  const name = trimWhiteSpace(value.name);
  if (name.length < 1 || name.length > 200) throw new Error("Add a buddy name of at most 200 characters.");
  for (const key of ["siteId", "invitationId"]) {
    if (key in value && !isUuid(value[key])) throw new Error("Invalid buddy identifier.");
  }
  if (typeof value.kind !== "string") throw new Error("Choose a profile or add a name-only buddy.");
  let key: string;
  if (value.kind === "profile") {
    if (!("siteId" in value)) throw new Error("Choose a buddy profile.");
    key = `profile:${value.siteId as string}`;
  } else if (value.kind === "name") {
    if ("siteId" in value) throw new Error("Choose a profile or add a name-only buddy.");
    key = `name:${foldCase(name)}`;
  } else {
    throw new Error("Choose a profile or add a name-only buddy.");
  }
  return [{ ...(value as unknown as Buddy), name }, key];
}
