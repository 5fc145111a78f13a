// The journal home's three loads: the site's working copies and, for a bound library, the account's stories
// and trips. Each new load starts a generation; answers of an older one are dropped.

import { useCallback, useEffect, useMemo, useState } from "react";
import { invoke, native } from "../../invoke";
import { newestAnswer } from "../../library/logbook/newestAnswer";
import type { Snapshot } from "../../library/snapshot";
import { loadCloudTrips } from "../../records/tripSources";
import type { CloudTrip, TripCopy } from "../../records/tripRules";
import { loadSentences } from "./journalItems";

export interface JournalSources {
  copies: TripCopy[];
  stories: Record<string, unknown>[];
  trips: CloudTrip[];
  loading: boolean;
  error: string;
}

const empty: JournalSources = { copies: [], stories: [], trips: [], loading: true, error: "" };

/** Runs the loads; each failure adds its sentence, joined by a space once all have ended. */
export async function loadJournal(site: string, bound: boolean): Promise<Omit<JournalSources, "loading">> {
  const skip = Promise.resolve([]);
  const [copies, stories, trips] = await Promise.allSettled([
    native ? invoke("load_working_copies").then((list) => (Array.isArray(list) ? list : [])) : skip,
    native && bound ? invoke("account_request", { request: { kind: "stories" } }).then((list) => (Array.isArray(list) ? list : [])) : skip,
    native && bound ? loadCloudTrips() : skip,
  ]);
  const sentences = [
    copies.status === "rejected" ? loadSentences.copies : "",
    stories.status === "rejected" ? loadSentences.stories : "",
    trips.status === "rejected" ? loadSentences.trips : "",
  ].filter((sentence) => sentence !== "");
  const ofSite = (list: unknown[]) => list.filter((entry) => (entry as { siteId?: unknown })?.siteId === site) as TripCopy[];
  return {
    copies: copies.status === "fulfilled" ? ofSite(copies.value) : [],
    stories: stories.status === "fulfilled" ? (stories.value as Record<string, unknown>[]) : [],
    trips: trips.status === "fulfilled" ? (trips.value as CloudTrip[]) : [],
    error: sentences.join(" "),
  };
}

export function useJournalLoad(snapshot: Snapshot): JournalSources & { retry(): void } {
  const site = snapshot.sync.binding?.siteId ?? "local";
  const bound = snapshot.sync.binding !== null;
  const generations = useMemo(newestAnswer, []);
  const [sources, setSources] = useState<JournalSources>(empty);
  const load = useCallback(() => {
    const current = generations.begin();
    setSources((held) => ({ ...held, loading: true }));
    void loadJournal(site, bound).then((answer) => {
      if (current()) setSources({ ...answer, loading: false });
    });
  }, [generations, site, bound]);
  useEffect(load, [load, snapshot.revision]);
  return { ...sources, retry: load };
}
