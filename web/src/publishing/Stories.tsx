// The stories list: the site's story copies and, when the library is bound, the site's own stories.

import { useEffect, useState } from "react";
import { accountRequest } from "../account/accountRequest";
import type { StoriesProps } from "./screens";
import { mergeStoriesAndTrips, type StoryEntry } from "./stories";
import { useFrameBack } from "./useFrameBack";
import { sentence, siteCopies } from "./workingCopy";

export function Stories({ snapshot, onEditContent }: StoriesProps) {
  const site = snapshot.sync.binding?.siteId ?? "local";
  const [entries, setEntries] = useState<StoryEntry[] | null>(null);
  const [message, setMessage] = useState("");
  useFrameBack();
  useEffect(() => {
    let live = true;
    (async () => {
      const copies = await siteCopies(site);
      let cloud: Record<string, unknown>[] = [];
      if (snapshot.sync.binding) {
        try {
          const listed = (await accountRequest({ kind: "stories" })) as { items?: unknown; siteId?: unknown };
          if (listed.siteId !== site) throw new Error("The stories belong to a different site.");
          cloud = Array.isArray(listed.items) ? (listed.items as Record<string, unknown>[]) : [];
        } catch (error) {
          if (live) setMessage(sentence(error));
        }
      }
      if (live) setEntries(mergeStoriesAndTrips(snapshot, copies, cloud).stories);
    })().catch((error) => live && setMessage(sentence(error)));
    return () => void (live = false);
  }, [snapshot, site]);

  return (
    <section className="stories" aria-label="Stories">
      <h1>Stories</h1>
      <button type="button" onClick={() => onEditContent({ kind: "story", id: crypto.randomUUID(), data: { title: "", blocks: [] } })}>
        New story
      </button>
      {message && <p role="status">{message}</p>}
      {entries && entries.length === 0 && <p>No stories yet.</p>}
      <ul className="story-list">
        {(entries ?? []).map((entry) => (
          <li key={entry.key}>
            <button type="button" className="text-button" onClick={() => onEditContent({ kind: "story", id: entry.id })}>
              {entry.title}
            </button>
            <span className="story-status">{entry.status}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
