// The logbook screen: every dive of the active library, searchable and grouped by month, with a quick view
// of one dive beside the list. It writes nothing; every change goes through the screens it opens.

import { memo, startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { native } from "../../invoke";
import { formatDate } from "../../preferences/dates";
import type { DisplayPreferences } from "../../preferences/preferences";
import { usePreferences } from "../../preferences/usePreferences";
import { formatWithUnit } from "../../preferences/units";
import { type DiveRecord, localDiveDay } from "../model";
import type { LogbookProps } from "../screens";
import { diveCount, firstDrawnRows, firstRows, matchLogbook, monthGroups, orderLogbook, pageSize, pagingText, quickViewDive, type StoryFilter } from "./filterLogbook";
import { useKeptWhileEmpty } from "./keptRows";
import { QuickView } from "./QuickView";
import { SoundRecord } from "../SoundRecord";
import { rowStatusLabels, type StoryStatus, storyPartsRule, storyStatus } from "./storyStatus";
import { siteScope, useStoryLists } from "./useStoryLists";

const filters: [StoryFilter, string][] = [["all", "All dives"], ["needs-story", "Needs a story"], ["published", "Published"]];

export function Logbook(props: LogbookProps) {
  const { snapshot, settings, onSettings, busy } = props;
  const preferences = usePreferences();
  const lists = useStoryLists(snapshot);
  const partsOf = useMemo(() => storyPartsRule(snapshot, lists.copies, lists.stories), [snapshot, lists]);
  const statusOf = useMemo(() => (record: DiveRecord) => storyStatus(record, partsOf(record)), [partsOf]);
  // Ordered once per library and order, so that a key typed into the search only filters.
  const ordered = useMemo(() => orderLogbook(snapshot.records, settings.oldestFirst), [snapshot.records, settings.oldestFirst]);
  const matching = useMemo(
    () => matchLogbook(ordered, settings, statusOf), [ordered, settings.query, settings.filter, statusOf],
  );
  const shown = matching.slice(0, settings.limit);
  const groups = monthGroups(shown, matching);
  // The list's first drawing holds the rows a window shows, and the rest of the page's rows follow in a turn of their
  // own: the engine's style and layout of a hundred new rows alone takes some 50 ms, and as much again on a busy
  // machine, in the one turn that also draws the rest of the screen.
  const [wholePage, setWholePage] = useState(false);
  useEffect(() => {
    if (!wholePage) startTransition(() => setWholePage(true));
  }, [wholePage]);
  const kept = useKeptWhileEmpty(groups);
  const drawnGroups = wholePage ? kept : firstRows(kept, firstDrawnRows);
  const [selecting, setSelecting] = useState(false);
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set());
  const scope = siteScope(snapshot);
  // An empty selection stays the same one, so that a key typed with nothing selected draws the list once.
  useEffect(() => setChosen((current) => (current.size === 0 ? current : new Set())), [settings.query, settings.filter, scope]);
  const change = (next: Partial<typeof settings>) => onSettings({ ...settings, ...next, limit: pageSize });
  const matchingIds = matching.map((record) => record.id);
  const open = (record: DiveRecord) => {
    props.onSelect(record.id);
    props.onOpenDive(record.id, matchingIds);
  };
  // The rows' handlers stay the same from one render to the next, so that a row whose dive, status and
  // selection did not change is not drawn again; they act on what the latest render saw.
  const latest = useRef({ open, onSelect: props.onSelect });
  useLayoutEffect(() => {
    latest.current = { open, onSelect: props.onSelect };
  });
  const openRow = useCallback((record: DiveRecord) => latest.current.open(record), []);
  const selectRow = useCallback((id: string) => latest.current.onSelect(id), []);
  const checkRow = useCallback((id: string, on: boolean) => setChosen((current) => {
    const next = new Set(current);
    if (on) next.add(id);
    else next.delete(id);
    return next;
  }), []);
  const quick = quickViewDive(shown, props.selectedId);
  const paging = pagingText(shown.length, matching.length);
  const count = snapshot.records.length;
  return (
    <div className="logbook">
      <header>
        <h1>Your logbook</h1>
        <button type="button" disabled={!native || busy} onClick={props.onAddDive}>Add dive</button>
        <p>{diveCount(count)} saved on this computer.</p>
      </header>
      {count === 0 ? (
        <section>
          <h2>No dives yet</h2>
          <p>Import your dives to start your logbook.</p>
          <button type="button" disabled={!native} onClick={props.onImport}>Import dives</button>
        </section>
      ) : (
        <div className="logbook-body">
          <section className="logbook-list">
            <input
              type="search" aria-label="Search dives" placeholder="Find a dive, place or tag…" value={settings.query}
              onChange={(event) => change({ query: event.target.value })}
            />
            <button type="button" onClick={() => change({ oldestFirst: !settings.oldestFirst })}>
              {settings.oldestFirst ? "Oldest first ↑" : "Newest first ↓"}
            </button>
            <div role="group">
              {filters.map(([filter, label]) => (
                <button key={filter} type="button" aria-pressed={settings.filter === filter} onClick={() => change({ filter })}>{label}</button>
              ))}
            </div>
            {native && !selecting && <button type="button" onClick={() => setSelecting(true)}>Select dives</button>}
            {selecting && (
              <div className="batch-tools">
                <span>{chosen.size} selected</span>
                <button type="button" onClick={() => setChosen(new Set(shown.map((record) => record.id)))}>Select shown ({shown.length})</button>
                {matching.length > shown.length && (
                  <button type="button" onClick={() => setChosen(new Set(matchingIds))}>Select all matching ({matching.length})</button>
                )}
                <button type="button" disabled={chosen.size === 0} onClick={() => props.onBatchEdit([...chosen])}>Edit selected dives</button>
                <button type="button" disabled={chosen.size === 0 || busy} onClick={() => props.onBatchDelete([...chosen])}>Delete selected logs…</button>
                <button type="button" onClick={() => { setChosen(new Set()); setSelecting(false); }}>Cancel selection</button>
                <p>Changing the search or story filter clears your selection.</p>
              </div>
            )}
            {matching.length === 0 && (
              <div>
                <p>No matching dives</p>
                <button type="button" onClick={() => change({ query: "", filter: "all" })}>Show all dives</button>
              </div>
            )}
            {drawnGroups.length > 0 && (
              // While nothing matches, the rows last shown stay here, laid out but taking no room, hidden from
              // assistive technology and out of the focus order: showing them again then needs no new layout.
              <div className={matching.length === 0 ? "logbook-rows kept" : "logbook-rows"} aria-hidden={matching.length === 0 || undefined}>
                <table>
                  <thead>
                    <tr><th>#</th><th>Dive / site</th><th>Depth</th><th>Time</th><th><span className="sr-only">Open log</span></th></tr>
                  </thead>
                  {drawnGroups.map((group) => (
                    <tbody key={group.key}>
                      <tr><th colSpan={5}>{group.heading} <span>{group.count}</span></th></tr>
                      {group.dives.map((record) => (
                        <Row
                          key={record.id} record={record} status={statusOf(record)} selecting={selecting}
                          checked={chosen.has(record.id)} reachable={matching.length > 0} preferences={preferences}
                          onCheck={checkRow} onSelect={selectRow} onOpen={openRow}
                        />
                      ))}
                    </tbody>
                  ))}
                </table>
              </div>
            )}
            {paging && (
              <div>
                <p>{paging}</p>
                <button type="button" onClick={() => onSettings({ ...settings, limit: settings.limit + pageSize })}>Show more dives</button>
              </div>
            )}
          </section>
          {quick
            ? (
              <SoundRecord record={quick}>
                {() => (
                  <QuickView
                    record={quick} snapshot={snapshot} parts={partsOf(quick)} scope={scope} onOpen={() => open(quick)}
                    deletionControl={props.deletionControl} onGearUsage={props.onGearUsage} onOpenCritter={props.onOpenCritter}
                    onOpenTrip={props.onOpenTrip}
                  />
                )}
              </SoundRecord>
            )
            : <p>Select a dive to see its quick view.</p>}
        </div>
      )}
    </div>
  );
}

interface RowProps {
  record: DiveRecord;
  status: StoryStatus;
  selecting: boolean;
  checked: boolean;
  /** False while the row is kept out of sight: then neither it nor its controls take the focus. */
  reachable: boolean;
  /** What the dates and depths are written in: a row is drawn again when they change. */
  preferences: Readonly<DisplayPreferences>;
  onCheck(id: string, on: boolean): void;
  onSelect(id: string): void;
  onOpen(record: DiveRecord): void;
}

const Row = memo(function Row({ record, status, selecting, checked, reachable, onCheck: check, onSelect: select, onOpen: openDive }: RowProps) {
  const tabIndex = reachable ? undefined : -1;
  const onCheck = (on: boolean) => check(record.id, on);
  const onSelect = () => select(record.id);
  const onOpen = () => openDive(record);
  const { sidecar } = record;
  const site = sidecar.site?.name ? `${sidecar.site.name}${sidecar.site.region ? ` · ${sidecar.site.region}` : ""}` : "Site not recorded";
  const date = formatDate(localDiveDay(record));
  return (
    <tr
      tabIndex={reachable ? 0 : -1} onClick={onSelect}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
        event.preventDefault();
        onSelect();
      }}
    >
      <td>
        {selecting && (
          <input type="checkbox" aria-label={`Select ${sidecar.title}`} checked={checked} tabIndex={tabIndex}
            onClick={(event) => event.stopPropagation()} onChange={(event) => onCheck(event.target.checked)} />
        )}
        {sidecar.dive.number ?? "—"}
      </td>
      <td>
        <button type="button" tabIndex={tabIndex} onClick={(event) => { event.stopPropagation(); onOpen(); }}>{sidecar.title}</button>
        <span>{site}</span>
        <span>{date}{status === "none" ? "" : ` · ${rowStatusLabels[status]}`}</span>
      </td>
      <td>{formatWithUnit(sidecar.dive.maxDepthM, "depth")}</td>
      <td>{Math.round(sidecar.dive.durationSeconds / 60)}′</td>
      <td><button type="button" tabIndex={tabIndex} onClick={(event) => { event.stopPropagation(); onOpen(); }}>Open →</button></td>
    </tr>
  );
});
