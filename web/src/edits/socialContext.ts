// What the dive page hands the social-post dialog: the drafts' site (the logbook's own, else the bound
// site, else "legacy"), the dive as their context, its title, its image attachments with a way to read each
// whole, the moment the diver has selected, and the address of the dive's published story, if any.

import { diveFacts, siteLine } from "../library/dive/diveFacts";
import { bytesOf, readStoredMedia } from "../library/dive/mediaCommands";
import { isImageFile, type LogMedia } from "../library/dive/moments";
import type { DiveRecord } from "../library/model";
import type { Snapshot } from "../library/snapshot";
import type { SocialContext } from "./SocialPostDialog";

/** Base64 characters decoded per step: a whole photo at once would hold the page for hundreds of milliseconds. */
const stepCharacters = 1 << 20;

/** A Base64 data URL's bytes as a blob, decoded a mebibyte of text at a time with the page free between steps. */
export async function blobInSteps(dataUrl: string): Promise<Blob> {
  const comma = dataUrl.indexOf(",");
  const type = dataUrl.slice(5, comma).split(";")[0] ?? "";
  const parts: Uint8Array<ArrayBuffer>[] = [];
  for (let at = comma + 1; at < dataUrl.length; at += stepCharacters) {
    if (parts.length > 0) await new Promise((resolve) => setTimeout(resolve, 0));
    parts.push(bytesOf(atob(dataUrl.slice(at, at + stepCharacters))));
  }
  return new Blob(parts, { type });
}

export function shareSiteId(snapshot: Snapshot): string {
  if (snapshot.logbook?.id) return `logbook-${snapshot.logbook.id}`;
  return snapshot.sync.binding?.siteId ?? "legacy";
}

/** The place, the depth and the time of the dive, on one line. */
export function diveSummary(record: DiveRecord): string {
  const facts = diveFacts(record).filter((fact) => fact.label === "Maximum depth" || fact.label === "Dive time");
  return [siteLine(record), ...facts.map((fact) => `${fact.label} ${fact.value}`)].join(" · ");
}

export function diveShareContext(
  snapshot: Snapshot, record: DiveRecord, media: readonly LogMedia[], selectedId: string | null,
  publishedUrl: string | null = null,
): SocialContext {
  return {
    siteId: shareSiteId(snapshot),
    contextId: record.id,
    title: record.sidecar.title?.trim() || "Dive photos",
    photos: media.filter((item) => isImageFile(item.filename)).map((item) => ({
      id: item.id,
      name: item.filename,
      // The whole file through the native side, at the revision the page holds now.
      read: async () => {
        const dataUrl = await readStoredMedia(snapshot, item.id);
        return dataUrl ? blobInSteps(dataUrl) : null;
      },
    })),
    selectedId,
    summary: diveSummary(record),
    publishedUrl: publishedUrl || null,
  };
}
