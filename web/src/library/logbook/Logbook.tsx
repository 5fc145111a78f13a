// The logbook screen: every dive of the active library, searchable and grouped by month, with a quick view
// of one dive beside the list. It writes nothing; every change goes through the screens it opens.

import { memo, startTransition, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { native } from "../../invoke";
import { formatDate } from "../../preferences/dates";
import type { DisplayPreferences } from "../../preferences/preferences";
import { usePreferences } from "../../preferences/usePreferences";
import { formatWithUnit } from "../../preferences/units";
import { type DiveRecord, localDiveDay } from "../model";
import type { LogbookProps } from "../screens";
import { diveCount, drawnRowsAfter, firstDrawnRows, firstRows, matchLogbook, monthGroups, orderLogbook, pageSize, pagingText, quickViewDive, type StoryFilter } from "./filterLogbook";
import { useKeptWhileEmpty } from "./keptRows";
import { QuickView } from "./QuickView";
import { SoundRecord } from "../SoundRecord";
import { rowStatusLabels, type StoryStatus, storyPartsRule, storyStatus } from "./storyStatus";
import { siteScope, useStoryLists } from "./useStoryLists";

const filters: [StoryFilter, string][] = [["all", "All dives"], ["needs-story", "Needs a story"], ["published", "Published"]];

export function Logbook(props: LogbookProps) {
  // Opened by a click, the screen is drawn at once, in the click's own turn, where the sort, the list and the
  // quick view would be made in one stretch; so its first drawing holds only the heading, and the rest is made
  // in slices the page can turn between, as a drawing after a load is.
  const full = useDeferredValue(true, false);
  return (
    <div className="logbook">
      <LogbookHeading snapshot={props.snapshot} busy={props.busy} onAddDive={props.onAddDive} />
      {full && <OrderedLogbook {...props} />}
    </div>
  );
}

function OrderedLogbook(props: LogbookProps) {
  // Ordered once per library and order, so that a key typed into the search only filters; here, apart from the
  // list, so that the first drawing of a large library gives the page a turn between the sort and the rest.
  const { records } = props.snapshot;
  const { oldestFirst } = props.settings;
  const ordered = useMemo(() => orderLogbook(records, oldestFirst), [records, oldestFirst]);
  return <LogbookScreen {...props} ordered={ordered} />;
}

function LogbookHeading({ snapshot, busy, onAddDive }: Pick<LogbookProps, "snapshot" | "busy" | "onAddDive">) {
  return (
    <header>
      <h1>Your logbook</h1>
      <button type="button" disabled={!native || busy} onClick={onAddDive}>Add dive</button>
      <p>{diveCount(snapshot.records.length)} saved on this computer.</p>
    </header>
  );
}

function LogbookScreen(props: LogbookProps & { ordered: readonly DiveRecord[] }) {
  const { snapshot, settings, onSettings, busy, ordered } = props;
  const preferences = usePreferences();
  const lists = useStoryLists(snapshot);
  const partsOf = useMemo(() => storyPartsRule(snapshot, lists.copies, lists.stories), [snapshot, lists]);
  const statusOf = useMemo(() => (record: DiveRecord) => storyStatus(record, partsOf(record)), [partsOf]);
  const matching = useMemo(
    () => matchLogbook(ordered, settings, statusOf), [ordered, settings.query, settings.filter, statusOf],
  );
  const shown = useMemo(() => matching.slice(0, settings.limit), [matching, settings.limit]);
  const groups = useMemo(() => monthGroups(shown, matching), [shown, matching]);
  // The list's first drawing holds the rows a window shows, and the rest of the page's rows follow a few at a time,
  // each in a turn of its own: on a busy machine the engine's style and layout of a row takes about half a
  // millisecond, and twice that in a page's first drawings, so 75 rows at once held the page for a tenth of a second.
  const [drawnRows, setDrawnRows] = useState(firstDrawnRows);
  useEffect(() => {
    if (drawnRows !== Infinity) startTransition(() => setDrawnRows(drawnRowsAfter));
  }, [drawnRows]);
  // The quick view follows once the page's rows are drawn, in a turn of its own: its profile and its first style
  // and layout cost as much as a drawing of rows, and joined to one they held the page for a tenth of a second.
  const [quickDrawn, setQuickDrawn] = useState(false);
  useEffect(() => {
    if (drawnRows === Infinity && !quickDrawn) startTransition(() => setQuickDrawn(true));
  }, [drawnRows, quickDrawn]);
  const kept = useKeptWhileEmpty(groups);
  const drawnGroups = drawnRows === Infinity ? kept : firstRows(kept, drawnRows);
  const [selecting, setSelecting] = useState(false);
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set());
  const scope = siteScope(snapshot);
  // An empty selection stays the same one, so that a key typed with nothing selected draws the list once.
  useEffect(() => setChosen((current) => (current.size === 0 ? current : new Set())), [settings.query, settings.filter, scope]);
  const change = (next: Partial<typeof settings>) => onSettings({ ...settings, ...next, limit: pageSize });
  const matchingIds = useMemo(() => matching.map((record) => record.id), [matching]);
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
    count === 0 ? (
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
        {!quickDrawn ? null : quick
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
    )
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
