// What the dive page hands the social-post dialog: the drafts' site (the logbook's own, else the bound
// site, else "legacy"), the dive as their context, its title, its image attachments with a way to read each
// whole, and the moment the diver has selected.

import { diveFacts, siteLine } from "../library/dive/diveFacts";
import { blobFromDataUrl } from "../library/dive/mediaSources";
import { readStoredMedia } from "../library/dive/mediaCommands";
import { isImageFile, type LogMedia } from "../library/dive/moments";
import type { DiveRecord } from "../library/model";
import type { Snapshot } from "../library/snapshot";
import type { SocialContext } from "./SocialPostDialog";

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
        return dataUrl ? blobFromDataUrl(dataUrl) : null;
      },
    })),
    selectedId,
    summary: diveSummary(record),
  };
}
