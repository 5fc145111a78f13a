// The statistics screen: the period's totals and charts, the selected bar's insight and its dive list.

import { useMemo, useRef } from "react";
import type { StatisticsSettings } from "../../frame/frameState";
import { formatDate } from "../../preferences/dates";
import { usePreferences } from "../../preferences/usePreferences";
import { formatWithUnit, formatValue, unit } from "../../preferences/units";
import type { DiveRecord } from "../model";
import {
  type Bucket, type BucketKind, byDateThenId, coverageLine, diveCount, diveStatistics, formatNumber, type Period,
  periodChoices, periodName, statisticsSelection, validLocalDate,
} from "./diveStatistics";
import { useToday } from "./useToday";

export interface StatisticsProps {
  records: DiveRecord[];
  settings: StatisticsSettings;
  onSettings(settings: StatisticsSettings): void;
  onOpenDive(diveId: string, listedIds: string[]): void;
  onLogbook(): void;
  onImport(): void;
}

const step = 25;

export function Statistics({ records, settings, onSettings, onOpenDive, onLogbook, onImport }: StatisticsProps) {
  const { measurements } = usePreferences();
  const today = useToday();
  const summary = useMemo(
    () => diveStatistics(records, settings.period, today, measurements), [records, settings.period, today, measurements]);
  const selected = statisticsSelection(summary, settings.selection);
  const listRef = useRef<HTMLElement>(null);

  if (records.length === 0) {
    return (
      <section className="statistics-empty">
        <h1>Your statistics start with a dive</h1>
        <p>Import your dive logs to see your activity, depths and favourite sites.</p>
        <button type="button" onClick={onImport}>Import dives</button>
      </section>
    );
  }

  const name = periodName(summary.period);
  const choose = (period: Period) => onSettings({ period, selection: null, limit: step });
  const select = (kind: BucketKind, bucket: Bucket) => onSettings({ ...settings, selection: { kind, key: bucket.key }, limit: step });
  const isSelected = (kind: BucketKind, bucket: Bucket) => selected !== null && settings.selection?.kind === kind && selected.key === bucket.key;
  const barButton = (kind: BucketKind, bucket: Bucket, largest: number, vertical: boolean) => {
    const share = `${(bucket.records.length / Math.max(1, largest)) * 100}%`;
    return (
      <button key={bucket.key} type="button" className={`statistics-bar${isSelected(kind, bucket) ? " selected" : ""}`}
        aria-pressed={isSelected(kind, bucket)} disabled={bucket.records.length === 0}
        aria-label={`${kind === "activity" ? bucket.key : bucket.label}: ${diveCount(bucket.records.length)}`}
        onClick={() => select(kind, bucket)}>
        {vertical ? (
          <>
            <span className="statistics-count">{bucket.future && bucket.records.length === 0 ? "—" : formatNumber(bucket.records.length)}</span>
            <span className="statistics-column"><span className="statistics-fill" style={{ height: share }} /></span>
            <span className="statistics-label">{bucket.label}</span>
          </>
        ) : (
          <>
            <span className="statistics-label">{bucket.label}</span>
            <span className="statistics-track"><span className="statistics-fill" style={{ width: share }} /></span>
            <span className="statistics-count">{formatNumber(bucket.records.length)}</span>
          </>
        )}
      </button>
    );
  };
  const largest = (buckets: Bucket[]) => Math.max(1, ...buckets.map((bucket) => bucket.records.length));
  const bars = (kind: BucketKind, buckets: Bucket[]) => (
    <div className="statistics-rows">{buckets.map((bucket) => barButton(kind, bucket, largest(buckets), false))}</div>
  );
  const hours = summary.durationCount > 0 ? formatNumber(summary.seconds / 3600, 1) : "—";
  const minutes = summary.averageMinutes !== null ? formatNumber(summary.averageMinutes, 1) : "—";
  const water = summary.temperature;

  return (
    <div className="statistics">
      <aside className="statistics-side">
        <p className="eyebrow">Your logbook</p>
        <h2>Explore</h2>
        <label>
          Period
          <select aria-label="Statistics period" value={String(summary.period)}
            onChange={(event) => choose(event.target.value === "all" ? "all" : Number(event.target.value))}>
            {periodChoices(summary, today).map((period) => (
              <option key={String(period)} value={String(period)}>{periodName(period)}</option>
            ))}
          </select>
        </label>
        <p>Includes private logs and published stories in your local library. Each dive counts once.</p>
        <button type="button" className="text-button" onClick={onLogbook}>← Back to logbook</button>
      </aside>
      <div className="statistics-body">
        <header className="statistics-header">
          <p className="eyebrow">Statistics / {name}</p>
          <h1>A closer look at your diving.</h1>
          <p>{name} · {diveCount(summary.records.length)} in this period</p>
          <span className="badge">Private to you</span>
        </header>
        {summary.records.length === 0 ? (
          <section className="statistics-empty">
            <h2>No dives in this period</h2>
            <p>Choose another year or All time to explore your logbook.</p>
          </section>
        ) : (
          <>
            <dl className="statistics-totals">
              <div><dt>Dives logged</dt><dd>{formatNumber(summary.records.length)}</dd></div>
              <div><dt>Time underwater</dt><dd>{hours} h</dd></div>
              <div><dt>Average dive duration</dt><dd>{minutes} min</dd></div>
              <div><dt>Recorded dive sites</dt><dd>{formatNumber(summary.siteCount)}</dd></div>
            </dl>
            <section className="statistics-card statistics-activity">
              <h2>Time in the water</h2>
              <p className="note">Dives / {summary.period === "all" ? "year" : "month"}</p>
              <div className="statistics-columns">
                {summary.activity.map((bucket) => barButton("activity", bucket, largest(summary.activity), true))}
              </div>
              <p className="note">Select a bar to see its dives. Dates use the local date recorded at the dive site.</p>
            </section>
            <section className="statistics-card">
              <h2>Your dive depths</h2>
              <p className="note">Grouped by each dive’s maximum depth</p>
              {bars("depth", summary.depths)}
              <p>Average maximum depth: {summary.averageMaxDepth !== null ? formatWithUnit(summary.averageMaxDepth, "depth") : "not recorded"}</p>
            </section>
            <section className="statistics-card statistics-insight">
              {selected ? (
                <>
                  <p className="eyebrow">Selected from the chart</p>
                  <h2>{selected.label} · {diveCount(selected.records.length)}</h2>
                  <p>Matching logs appear below. Charts continue to show {name.toLowerCase()}.</p>
                  <button type="button" onClick={() => { listRef.current?.scrollIntoView(); listRef.current?.focus(); }}>View dives ↓</button>
                  <button type="button" className="text-button" onClick={() => onSettings({ ...settings, selection: null })}>Clear selection ×</button>
                </>
              ) : summary.busiest ? (
                <>
                  <p className="eyebrow">Your diving rhythm</p>
                  <h2>{summary.busiest.label} · {diveCount(summary.busiest.records.length)}</h2>
                  <p>One of your busiest {summary.period === "all" ? "years" : "months"}. Select a chart to explore the dives behind it.</p>
                </>
              ) : (
                <>
                  <p className="eyebrow">Your diving rhythm</p>
                  <h2>Dates not recorded</h2>
                  <p>Activity charts need a recorded dive date.</p>
                </>
              )}
            </section>
            <section className="statistics-card">
              <h2>Sites you return to</h2>
              <p className="note">Sites are grouped by recorded name and region.</p>
              {bars("place", summary.places)}
            </section>
            <section className="statistics-card">
              <h2>How you dive</h2>
              {bars("mode", summary.modes)}
              <h3>Water temperature</h3>
              <p>{water ? `${formatValue(water.min, "temperature")} to ${formatWithUnit(water.max, "temperature")}` : "Not recorded"}</p>
              <p className="note">
                Recorded range across {formatNumber(water?.count ?? 0)} of {diveCount(summary.records.length)}. Missing readings are excluded.
              </p>
            </section>
            {settings.selection ? (
              <SelectionList listRef={listRef} bucket={selected} limit={settings.limit}
                onMore={() => onSettings({ ...settings, limit: settings.limit + step })} onOpenDive={onOpenDive} />
            ) : null}
            <p className="statistics-coverage">{coverageLine(summary)}</p>
          </>
        )}
      </div>
    </div>
  );
}

interface SelectionListProps {
  listRef: React.RefObject<HTMLElement | null>;
  bucket: Bucket | null;
  limit: number;
  onMore(): void;
  onOpenDive(diveId: string, listedIds: string[]): void;
}

function SelectionList({ listRef, bucket, limit, onMore, onOpenDive }: SelectionListProps) {
  if (!bucket || bucket.records.length === 0) {
    return <section ref={listRef} tabIndex={-1} className="statistics-list"><p>No matching dives remain in this selection.</p></section>;
  }
  const ordered = [...bucket.records].sort(byDateThenId);
  const ids = ordered.map((record) => record.id);
  const shown = ordered.slice(0, limit);
  return (
    <section ref={listRef} tabIndex={-1} className="statistics-list" aria-label="Selected dives">
      <h2>{bucket.label} · {diveCount(ordered.length)}</h2>
      <table>
        <thead><tr><th>Dive / site</th><th>Date</th><th>Max depth</th><th>Time</th></tr></thead>
        <tbody>
          {shown.map((record) => {
            const { site, dive } = record.sidecar;
            const place = site?.name ? `${site.name}${site.region ? ` · ${site.region}` : ""}` : "Site not recorded";
            return (
              <tr key={record.id}>
                <td>
                  <button type="button" className="text-button" onClick={() => onOpenDive(record.id, ids)}>{record.sidecar.title} →</button>
                  <span className="statistics-site">{place}</span>
                </td>
                <td>{formatDate(validLocalDate(record))}</td>
                <td>{formatValue(dive.maxDepthM, "depth")} {unit("depth")}</td>
                <td>{formatNumber(dive.durationSeconds / 60, 1)} min</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <p>Showing {formatNumber(shown.length)} of {formatNumber(ordered.length)}</p>
      {shown.length < ordered.length ? <button type="button" onClick={onMore}>Show more dives</button> : null}
    </section>
  );
}
