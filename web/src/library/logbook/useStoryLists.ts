// The two lists the story status reads besides the snapshot: the scope's saved working copies and, for a
// bound library, the site's stories. A failed fetch is an empty list; only the latest answer is kept.

import { useEffect, useMemo, useState } from "react";
import { invoke, native } from "../../invoke";
import type { Snapshot } from "../snapshot";
import { newestAnswer } from "./newestAnswer";
import type { SiteStory, StoryCopy } from "./storyStatus";

export interface StoryLists {
  copies: StoryCopy[];
  stories: SiteStory[];
}

const none: StoryLists = { copies: [], stories: [] };

export const siteScope = (snapshot: Snapshot): string => snapshot.sync.binding?.siteId ?? "local";

export function useStoryLists(snapshot: Snapshot): StoryLists {
  const scope = siteScope(snapshot);
  const answers = useMemo(newestAnswer, []);
  const [lists, setLists] = useState<StoryLists>(none);
  useEffect(() => {
    const current = answers.begin();
    if (!native) {
      setLists(none);
      return;
    }
    const copies = invoke("load_working_copies")
      .then((list) => (Array.isArray(list) ? (list as StoryCopy[]).filter((copy) => copy?.siteId === scope) : []), () => []);
    const stories = scope === "local"
      ? Promise.resolve([])
      : invoke("account_request", { request: { kind: "stories" } }).then((list) => (Array.isArray(list) ? (list as SiteStory[]) : []), () => []);
    void Promise.all([copies, stories]).then(([copyList, storyList]) => {
      if (!current()) return;
      // Nothing held and nothing come, as at a large library's first drawing: the list is not made again for it.
      const emptied = copyList.length === 0 && storyList.length === 0;
      setLists((held) => (emptied && held.copies.length === 0 && held.stories.length === 0 ? held : { copies: copyList, stories: storyList }));
    });
  }, [scope, snapshot.revision]);
  return lists;
}
