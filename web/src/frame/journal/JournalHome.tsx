// The journal home, the start screen: recent stories, trips or dives in a carousel, the dives still waiting
// for a story beside it, and a load error above everything that still leaves the rest usable.

import { useMemo } from "react";
import { native } from "../../invoke";
import { localDiveDay } from "../../library/model";
import { storyStatusRule, type SiteStory, type StoryCopy } from "../../library/logbook/storyStatus";
import type { Snapshot } from "../../library/snapshot";
import { formatDate } from "../../preferences/dates";
import { usePreferences } from "../../preferences/usePreferences";
import { formatWithUnit } from "../../preferences/units";
import type { EditorSeed } from "../../publishing/editorSeeds";
import { mergeTrips } from "../../records/tripRules";
import { Carousel } from "./Carousel";
import { draftStories, type JournalItem, journalItems, logsWithoutStory, otherStories, tripItem } from "./journalItems";
import { useJournalLoad } from "./useJournalLoad";

export interface JournalHomeProps {
  snapshot: Snapshot;
  busy: boolean;
  onOpenDive(diveId: string): void;
  onWriteStory(diveId: string): void;
  onImport(): void;
  onAddDive(): void;
  onLogbook(): void;
  onTrips(): void;
  onStories(): void;
  onEditContent(seed: EditorSeed): void;
}

function EmptyJournal({ loading, failed, busy, onImport, onAddDive }: { loading: boolean; failed: boolean; busy: boolean; onImport(): void; onAddDive(): void }) {
  return (
    <section className="journal-carousel journal-empty" aria-label="Recent trips, stories and dives">
      <div className="journal-slide current">
        <div className="journal-slide-text">
          <p className="eyebrow">Quorvel</p>
          <h2>{loading ? "Loading your journal…" : failed ? "Your journal is waiting" : "Start with your dives"}</h2>
          <p>
            {loading ? "Finding your trips and stories."
              : failed ? "Retry above to load your stories and trips, or import dives to this computer."
                : "Import logs from a file, connect your dive computer or add a dive manually. Your dives, trips and stories will appear here."}
          </p>
          {!loading && (
            <div className="actions">
              <button type="button" className="primary" disabled={!native || busy} onClick={onImport}>Import dives →</button>
              <button type="button" disabled={!native || busy} onClick={onAddDive}>Add dive manually</button>
            </div>
          )}
        </div>
      </div>
    </section>
  );
}

export function JournalHome(props: JournalHomeProps) {
  const { snapshot } = props;
  const { measurements } = usePreferences();
  const sources = useJournalLoad(snapshot);
  const site = snapshot.sync.binding?.siteId ?? "local";
  const copies = sources.copies as unknown as Record<string, unknown>[];
  const items = useMemo(() => {
    const trips = mergeTrips(site, sources.copies, sources.trips, snapshot.trips).entries.map(tripItem);
    const stories = [...draftStories(snapshot), ...otherStories(copies, sources.stories, site)];
    return journalItems(stories, trips, snapshot.records);
    // The measurement system changes the dives' details.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [snapshot, sources, site, measurements]);
  const waiting = useMemo(() => {
    const status = storyStatusRule(snapshot, sources.copies as unknown as StoryCopy[], sources.stories as unknown as SiteStory[]);
    return logsWithoutStory(snapshot.records, status);
  }, [snapshot, sources]);

  const open = (item: JournalItem) => {
    const [kind, ...rest] = item.key.split(":");
    const id = rest.join(":");
    if (kind === "log") return props.onOpenDive(id);
    if (kind === "trip") {
      const local = id.startsWith("local:") ? snapshot.trips.find((trip) => `local:${trip.id}` === id) ?? null : null;
      return props.onEditContent({ kind: "trip", id: id.slice(id.indexOf(":") + 1), trip: local });
    }
    if (id.startsWith("draft:")) return props.onWriteStory(id.slice("draft:".length));
    if (copies.some((copy) => copy.kind === "story" && copy.id === id)) return props.onEditContent({ kind: "story", id });
    return props.onStories();
  };

  return (
    <div className="journal-home">
      <h1 className="sr-only">Journal</h1>
      {sources.error && (
        <div className="error journal-load-error">
          <span>{`${sources.error} You can still open available content.`}</span>
          <button type="button" disabled={sources.loading} onClick={sources.retry}>Retry</button>
        </div>
      )}
      <div className="journal-grid">
        {items.length > 0
          ? <Carousel items={items} onOpen={open} />
          : <EmptyJournal loading={sources.loading} failed={sources.error !== ""} busy={props.busy} onImport={props.onImport} onAddDive={props.onAddDive} />}
        {(snapshot.records.length > 0 || items.length > 0) && (
          <aside className="journal-aside">
            <p className="eyebrow">From your logbook</p>
            <h2>Logs without a story</h2>
            {waiting.length > 0 ? (
              <>
                <p>Media first, then your latest dives.</p>
                <ol>
                  {waiting.map((record) => {
                    const media = record.mediaCount ?? 0;
                    return (
                      <li key={record.id}>
                        <button type="button" className="link" onClick={() => props.onOpenDive(record.id)}>{record.sidecar.title}</button>
                        <span>{record.sidecar.site?.name ?? ""}</span>
                        <span>{`${formatWithUnit(record.sidecar.dive.maxDepthM, "depth")} · ${Math.round(record.sidecar.dive.durationSeconds / 60)}min`}</span>
                        {media > 0 && <span className="badge">{`${media} media ${media === 1 ? "item" : "items"}`}</span>}
                        <span>{formatDate(localDiveDay(record))}</span>
                        <button type="button" onClick={() => props.onWriteStory(record.id)}>Write a story →</button>
                      </li>
                    );
                  })}
                </ol>
              </>
            ) : (
              <p>{snapshot.records.length > 0 ? "All your logs already have a story started." : "Import a dive to start writing about it."}</p>
            )}
            <button type="button" onClick={props.onLogbook}>Open logbook →</button>
          </aside>
        )}
      </div>
    </div>
  );
}
