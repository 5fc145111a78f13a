// What the dive page loads besides the snapshot: the attached media and the story information. Both load
// again when the dive, the revision, the binding, the logbook or the refresh counter change; only the
// newest answer of each is shown.

import { useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "../../errors";
import { native } from "../../invoke";
import { newestAnswer } from "../logbook/newestAnswer";
import type { DiveRecord } from "../model";
import type { Snapshot } from "../snapshot";
import { loadLogMedia, storyLoads } from "./mediaCommands";
import type { LogMedia } from "./moments";
import { loadStoryInfo, type StoryInfo } from "./storyInfo";

export interface DiveData {
  media: LogMedia[];
  mediaError: string;
  story: StoryInfo | null;
  /** Loads media and story information again. */
  refresh(): void;
}

export function useDiveData(snapshot: Snapshot, record: DiveRecord, busy: boolean, actionRunning: () => boolean): DiveData {
  const [media, setMedia] = useState<LogMedia[]>([]);
  const [mediaError, setMediaError] = useState("");
  const [story, setStory] = useState<StoryInfo | null>(null);
  const [counter, setCounter] = useState(0);
  const mediaAnswers = useRef(newestAnswer()).current;
  const storyAnswers = useRef(newestAnswer()).current;
  const latest = useRef({ snapshot, record });
  latest.current = { snapshot, record };
  const refresh = useCallback(() => setCounter((n) => n + 1), []);
  const binding = snapshot.sync.binding;
  const scopeKey = `${binding?.userId ?? ""}\n${binding?.siteId ?? ""}\n${snapshot.logbook?.id ?? ""}`;

  useEffect(() => {
    if (busy || !native) return;
    const current = mediaAnswers.begin();
    loadLogMedia(latest.current.snapshot, record.id).then(
      (list) => current() && (setMedia(list), setMediaError("")),
      (reason) => current() && (setMedia([]), setMediaError(failureText(reason))),
    );
  }, [record.id, snapshot.revision, scopeKey, counter, busy, mediaAnswers]);

  useEffect(() => {
    const current = storyAnswers.begin();
    setStory(null);
    void loadStoryInfo(latest.current.snapshot, latest.current.record, native, storyLoads).then((info) => current() && setStory(info));
  }, [record.id, snapshot.revision, scopeKey, counter, storyAnswers]);

  // Coming back to the window may mean a disk was connected meanwhile.
  useEffect(() => {
    const onFocus = () => !actionRunning() && refresh();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [actionRunning, refresh]);

  return { media, mediaError, story, refresh };
}
