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
