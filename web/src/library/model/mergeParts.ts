// The per-section rules of the re-import merge: gear, site, conditions, profile descriptors and buddies.

import { canonicalJson } from "./canonical";
import { withoutUndefined } from "./primitives";
import { foldCase, comparableText } from "./text";
import type { Annotations, Conditions, DiveRecord, GearEntry, ProfileDescriptor, Site } from "./types";

export const maxBuddies = 30;
export const buddyLimitMessage = "This import would exceed 30 dive buddies. Review the buddy list before importing.";

const gearKey = (item: GearEntry): string =>
  [item.kind, item.maker, item.model].map((text) => (typeof text === "string" ? comparableText(text) : "")).join("\u0000");

/** Each incoming item replaces the stored item of the same kind, maker and model, or is appended. */
export function mergeGear(existing: readonly GearEntry[], incoming: readonly GearEntry[]): GearEntry[] {
  const merged = [...existing];
  for (const item of incoming) {
    const index = merged.findIndex((candidate) => gearKey(candidate) === gearKey(item));
    if (index < 0) {
      merged.push(item);
      continue;
    }
    const previous = merged[index]!;
    const { spec, ...fields } = item;
    merged[index] = { ...previous, ...fields, ...(spec == null ? {} : { spec }) };
  }
  return merged;
}

/** By id; an incoming descriptor wins when it has more channels or samples; new ids are appended. */
export function mergeDescriptors(existing: readonly ProfileDescriptor[], incoming: readonly ProfileDescriptor[]): ProfileDescriptor[] {
  const merged = [...existing];
  for (const descriptor of incoming) {
    const index = merged.findIndex((candidate) => candidate.id === descriptor.id);
    const previous = merged[index];
    if (!previous) merged.push(descriptor);
    else if (descriptor.channels.length > previous.channels.length || descriptor.sampleCount > previous.sampleCount) merged[index] = descriptor;
  }
  return merged;
}

/** Incoming fields win, but a region or position the incoming copy lacks is kept, and sharing stays on. */
export function mergeSite(existing: Site | null | undefined, incoming: Site | null | undefined): Site | null | undefined {
  if (!existing) return incoming ?? existing;
  if (!incoming) return existing;
  return withoutUndefined({
    ...existing,
    ...incoming,
    region: incoming.region ?? existing.region,
    position: incoming.position ?? existing.position,
    positionSource: incoming.positionSource ?? existing.positionSource,
    sharePosition: existing.sharePosition || incoming.sharePosition,
  });
}

const statusRank: Record<string, number> = { unavailable: 0, failed: 1, pending: 2, ready: 3 };

/** Orders conditions by how complete they are: status, filled fields, fetch time, then content. */
export function conditionsRank(conditions: Conditions): string {
  const filled = Object.values(conditions).filter((value) => value != null).length;
  return [
    String(statusRank[conditions.status] ?? 0),
    String(filled).padStart(2, "0"),
    conditions.fetchedAt ?? conditions.providerTime ?? "",
    canonicalJson(conditions),
  ].join(":");
}

export function mergeConditions(existing: Conditions | null | undefined, incoming: Conditions | null | undefined): Conditions | null | undefined {
  if (!existing) return incoming ?? existing;
  if (!incoming) return existing;
  const [winner, loser] = conditionsRank(incoming) > conditionsRank(existing) ? [incoming, existing] : [existing, incoming];
  const filled = Object.fromEntries(Object.entries(winner).filter(([, value]) => value != null));
  return { ...loser, ...filled } as Conditions;
}

/**
 * The stored annotations; only a UDDF 3.2 file (the one format that carries buddies) that was not synced adds
 * its buddies whose names are new, unless the diver edited the buddy list by hand.
 */
export function mergeBuddies(existing: DiveRecord, incoming: DiveRecord): Annotations | undefined {
  const annotations = existing.annotations ?? incoming.annotations;
  const arriving = incoming.annotations?.buddies ?? [];
  const adds = !incoming.sync && incoming.sidecar.provenance?.sourceFormat === "uddf-3.2" && arriving.length > 0 &&
    !(existing.manualFields?.includes("buddies") ?? false);
  if (!adds) return annotations;
  const buddies = [...(existing.annotations?.buddies ?? [])];
  const names = new Set(buddies.map((buddy) => foldCase(buddy.name)));
  for (const buddy of arriving) {
    if (names.has(foldCase(buddy.name))) continue;
    if (buddies.length >= maxBuddies) throw new Error(buddyLimitMessage);
    buddies.push(buddy);
    names.add(foldCase(buddy.name));
  }
  return { tags: existing.annotations?.tags ?? [], buddies };
}
