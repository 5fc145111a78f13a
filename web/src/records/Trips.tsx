// The trip list: local trips always, joined with the working copies saved on this computer and, when the
// library is bound, the account's trips; a source that cannot be read is named, and the rest stays listed.

import { useCallback, useEffect, useState } from "react";
import { failureText } from "../errors";
import { formatDateTime, localDate } from "../preferences/dates";
import { usePreferences } from "../preferences/usePreferences";
import { totalTimeText } from "./diveRules";
import type { TripsProps } from "./screens";
import { loadCloudTrips, loadTripCopies } from "./tripSources";
import {
  type CloudTrip, filterTrips, mergeTrips, type TripCopy, tripDateState, tripDateText, tripDives, type TripEntry, type TripFilter,
  tripFilters,
} from "./tripRules";

interface Sources {
  copies: TripCopy[];
  cloud: CloudTrip[];
  loading: boolean;
  failures: string[];
}

const stillAvailable = " Trips saved on this computer are still available.";

export function Trips({ snapshot, onOpen, onCreate, onAccount, onEditContent, compact = false }: TripsProps) {
  usePreferences();
  const binding = snapshot.sync.binding;
  const bound = binding !== null;
  const site = binding?.siteId ?? "local";
  const [sources, setSources] = useState<Sources>({ copies: [], cloud: [], loading: true, failures: [] });
  const [filter, setFilter] = useState<TripFilter>("All");
  const [search, setSearch] = useState("");
  const today = localDate();

  const load = useCallback(async () => {
    setSources((current) => ({ ...current, loading: true, failures: [] }));
    const [copies, cloud] = await Promise.allSettled([loadTripCopies(site), bound ? loadCloudTrips() : Promise.resolve([])]);
    const failures = [
      ...(copies.status === "rejected" ? ["Could not load saved trip edits."] : []),
      ...(cloud.status === "rejected" ? [`Could not refresh trips from your account. ${failureText(cloud.reason)}`] : []),
    ];
    setSources({
      copies: copies.status === "fulfilled" ? copies.value : [],
      cloud: cloud.status === "fulfilled" ? cloud.value : [],
      loading: false,
      failures,
    });
  }, [site, bound]);

  useEffect(() => void load(), [load, snapshot.revision]);

  const merged = mergeTrips(site, sources.copies, sources.cloud, snapshot.trips);
  const cards = filterTrips(merged.entries, filter, search, today);
  const open = (entry: TripEntry) =>
    entry.local
      ? onOpen(entry.local)
      : onEditContent({ kind: "trip", id: entry.key.slice(entry.key.indexOf(":") + 1), trip: null, ...(entry.cloud ? { onSite: true } : {}) });
  const count = (name: TripFilter) => filterTrips(merged.entries, name, "", today).length;

  // On the journal home the overview is one section among others, not a page with a header of its own.
  const Heading = compact ? "div" : "header";
  return (
    <div className={compact ? "records trip-list compact" : "records trip-list"}>
      <Heading className="records-heading">
        <div>
          <h1>Your trips</h1>
          <p className="muted">{merged.entries.length} {merged.entries.length === 1 ? "trip" : "trips"}</p>
        </div>
        <div className="row">
          {!compact && <button type="button" onClick={() => void load()}>Refresh trips</button>}
          <button type="button" className="primary" onClick={onCreate}>+ New trip</button>
        </div>
      </Heading>
      {sources.loading && <p className="muted" role="status">Loading trips…</p>}
      {/* On the journal home the journal's own load error names these failures already. */}
      {!compact && sources.failures.length > 0 && (
        <div className="error" role="alert">
          <p>{sources.failures.join(" ")}{stillAvailable}</p>
          <div className="row">
            <button type="button" onClick={() => void load()}>Retry</button>
            {bound && <button type="button" onClick={onAccount}>Cloud sync</button>}
          </div>
        </div>
      )}
      {!bound && !compact && (
        <p className="muted">
          Your trips save on this computer.{" "}
          <button type="button" className="text-button" onClick={onAccount}>Connect your account</button> to share a trip or join others.
        </p>
      )}
      {!compact && (
        <div className="records-filters">
          <div className="records-tabs" role="tablist">
            {tripFilters.map((name) => (
              <button key={name} type="button" role="tab" aria-selected={filter === name} className={filter === name ? "active" : ""}
                onClick={() => setFilter(name)}>
                {name} <span className="muted">{count(name)}</span>
              </button>
            ))}
          </div>
          <input type="search" aria-label="Find a trip or place…" placeholder="Find a trip or place…" value={search}
            onChange={(event) => setSearch(event.target.value)} />
        </div>
      )}
      {cards.length === 0 ? (
        merged.entries.length === 0 ? (
          <div className="empty"><h2>No trips yet</h2><p>Create a trip to collect dives, notes and stories.</p></div>
        ) : (
          <div className="empty"><h2>No matching trips</h2><p>Try another name, place or date filter.</p></div>
        )
      ) : (
        <ul className="records-cards">
          {(compact ? cards.slice(0, 3) : cards).map((entry) => (
            <TripCard key={entry.key} entry={entry} today={today} records={snapshot.records} onOpen={() => open(entry)} />
          ))}
        </ul>
      )}
      {!compact && merged.savedVersions.length > 0 && (
        <section>
          <h2>Saved versions ({merged.savedVersions.length})</h2>
          <p className="muted">Earlier versions kept when you resolved changes. Your current trips are above.</p>
          <ul className="records-cards">
            {merged.savedVersions.map((copy) => (
              <li key={copy.id}>
                <p className="eyebrow">Previous {copy.recovery!.source} version</p>
                <h3>{typeof copy.data.name === "string" && copy.data.name !== "" ? copy.data.name : "Untitled trip"}</h3>
                <p className="muted">Saved {formatDateTime(copy.recovery!.savedAt)}</p>
                <button type="button" className="text-button" onClick={() => onEditContent({ kind: "trip", id: copy.id, trip: null })}>
                  Open saved version →
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}

function TripCard({ entry, today, records, onOpen }: { entry: TripEntry; today: string; records: TripsProps["snapshot"]["records"]; onOpen(): void }) {
  const dives = entry.local ? tripDives(entry.local, records) : null;
  return (
    <li className="trip-card">
      {entry.cover ? <img className="record-thumb" src={entry.cover} alt="" />
        : <span className="record-thumb record-initial" aria-hidden="true">{entry.name.charAt(0) || "T"}</span>}
      <p className="eyebrow">{tripDateState(entry, today)}</p>
      <h2>{entry.name}</h2>
      <p className="muted">{[entry.location, tripDateText(entry)].filter((part) => part !== "").join(" · ")}</p>
      {entry.host && <p className="muted">Hosted by {entry.host}</p>}
      {dives && <p className="muted">{dives.count} {dives.count === 1 ? "dive" : "dives"} · {totalTimeText(dives.totalSeconds)}</p>}
      {entry.changed && <p className="notice">Changes saved on this computer</p>}
      <button type="button" className="text-button" onClick={onOpen}>Open trip →</button>
    </li>
  );
}
