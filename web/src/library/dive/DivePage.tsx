// The dive page: one dive in full, from its place and facts through its profile and moments to its trips
// and story. It changes nothing itself: edits go through the frame's callbacks and the sections it hands in,
// and media actions through runMediaAction, after which the page shows the snapshot they return.

import { type ReactNode, useCallback, useMemo, useRef, useState } from "react";
import { failureText } from "../../errors";
import { invoke, native } from "../../invoke";
import { MapSurface } from "../../map/MapSurface";
import { usePreferences } from "../../preferences/usePreferences";
import { diveTimes } from "../logbook/diveTimes";
import { type CursorRequest, ProfileSection } from "../profile/ProfileSection";
import { locatedPosition } from "../diveMap/located";
import type { DivePageProps } from "../screens";
import { diveFacts, diveLabel, locationNotRecorded, neighbourTitle, positionText, privateLogLine, siteLine } from "./diveFacts";
import { changeLogMedia } from "./mediaCommands";
import { addMedia } from "./mediaPreviews";
import { appPreviewSteps } from "./previewSteps";
import { mediaActionTexts, runMediaAction } from "./mediaAction";
import { MomentDialog } from "./MomentDialog";
import { type Moment, momentsOf, nearestMoment } from "./moments";
import { Moments } from "./Moments";
import { diveShareContext } from "../../edits/socialContext";
import { SocialPostDialog } from "../../edits/SocialPostDialog";
import { CoverPanel, LinkedStory, TripCards } from "./StoryPanels";
import { tripCards } from "./tripCards";
import { useDiveData } from "./useDiveData";

export function DivePage(props: DivePageProps) {
  usePreferences();
  const { record, snapshot, busy, sections = {} } = props;
  const gate = useRef({ running: false });
  const data = useDiveData(snapshot, record, busy, useCallback(() => gate.current.running, []));
  const moments = useMemo(() => momentsOf(data.media, record), [data.media, record]);
  const [follow, setFollow] = useState(true);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [dialogId, setDialogId] = useState<string | null>(null);
  const [cursorRequest, setCursorRequest] = useState<CursorRequest | null>(null);
  const cursor = useRef(0);
  const requests = useRef(0);
  const [waiting, setWaiting] = useState<string | null>(null);
  const [actionError, setActionError] = useState("");
  const [preparing, setPreparing] = useState<string | null>(null);
  const [previewFailure, setPreviewFailure] = useState("");
  const [note, setNote] = useState("");
  const [sharing, setSharing] = useState(false);
  const cancelWait = useRef<() => void>(() => {});
  const followRef = useRef(follow);
  followRef.current = follow;
  const momentsRef = useRef(moments);
  momentsRef.current = moments;

  const onCursor = useCallback((seconds: number) => {
    cursor.current = seconds;
    if (followRef.current) {
      const nearest = nearestMoment(momentsRef.current, seconds);
      if (nearest) setSelectedId(nearest.id);
    }
  }, []);
  const choose = (moment: Moment) => {
    setSelectedId(moment.id);
    setFollow(moment.seconds !== null);
    if (moment.seconds !== null) setCursorRequest({ seconds: moment.seconds, id: ++requests.current });
  };

  async function mediaAction(action: string, run: Parameters<typeof runMediaAction>[2]) {
    setActionError("");
    const cancelled = new Promise<void>((resolve) => (cancelWait.current = resolve));
    const error = await runMediaAction({
      diveId: record.id, busy, syncing: props.syncing, gate: gate.current, reserveSync: props.reserveSync,
      waitForSync: props.waitForSync, onBusy: props.onBusy, onSaved: props.onSaved, onWaiting: setWaiting, cancelled,
    }, action, run, snapshot);
    if (error) setActionError(error);
  }
  const retry = () => void mediaAction(mediaActionTexts.refreshing, async () => {
    await props.onRefresh();
    data.refresh();
    return null;
  });
  const add = () => {
    setPreviewFailure("");
    void mediaAction(mediaActionTexts.adding, async (latest) => {
      const added = await addMedia(latest, record.id, appPreviewSteps, props.onSaved, setPreparing);
      if (added?.failure) setPreviewFailure(added.failure);
      return added?.snapshot ?? null;
    });
  };
  const change = (moment: Moment, edit: { remove: true } | { seconds: number | null }) =>
    void mediaAction(mediaActionTexts.saving, (latest) => changeLogMedia(latest, moment.id, edit));

  const previous = snapshot.records.find((entry) => entry.id === props.previous);
  const next = snapshot.records.find((entry) => entry.id === props.next);
  const position = locatedPosition(record);
  const times = diveTimes(record);
  const story = data.story;
  const dialogMoment = moments.find((moment) => moment.id === dialogId) ?? null;
  const buddies = record.annotations?.buddies ?? [];
  const openStory = () => props.onStory();
  const viewStory = (url: string) => invoke("open_cloud_url", { url }).catch((reason) => setNote(failureText(reason)));

  return (
    <article className="dive-page">
      <nav className="dive-nav" aria-label="Dive navigation">
        <button type="button" className="text-button" onClick={props.onBack}>{props.backView}</button>
        <span aria-hidden="true">/</span>
        <span>{diveLabel(record)}</span>
        <button type="button" disabled={!previous || busy} title={neighbourTitle(previous, "First log")}
          onClick={() => previous && props.onDive(previous.id)}>← Previous log</button>
        <button type="button" disabled={!next || busy} title={neighbourTitle(next, "Last log")}
          onClick={() => next && props.onDive(next.id)}>Next log →</button>
      </nav>
      <header className="dive-header">
        <p className="eyebrow">{privateLogLine(record)}</p>
        <h1>{record.sidecar.title}</h1>
        <p>{siteLine(record)}</p>
        <button type="button" disabled={busy} onClick={() => props.onEdit()}>Edit dive</button>
        {sections.deletion}
      </header>
      <CoverPanel story={story} disabled={busy} onStory={openStory} />
      <section className="dive-place">
        {position ? (
          <MapSurface key={`${position.lat},${position.lng}`} label="Dive site map" onReady={(map, { L, diveMarkerIcon }) => {
            map.setView([position.lat, position.lng], 12);
            L.marker([position.lat, position.lng], { icon: diveMarkerIcon(null), keyboard: false }).addTo(map);
          }} />
        ) : (
          <div className="dive-place-empty">
            <span aria-hidden="true">⌖</span>
            <p>Put this dive on the map</p>
            <button type="button" disabled={busy} onClick={() => props.onEdit("location")}>Add location</button>
          </div>
        )}
        <div className="dive-place-caption">
          <p className="eyebrow">Dive site</p>
          <strong>{record.sidecar.site?.name.trim() || locationNotRecorded}</strong>
          {record.sidecar.site?.region && <span>{record.sidecar.site.region}</span>}
          {position && <span>{positionText(position)}</span>}
          <button type="button" className="text-button" disabled={busy} onClick={() => props.onEdit("location")}>Edit location →</button>
        </div>
      </section>
      <Facts entries={diveFacts(record).map((fact) => [fact.label, fact.value])} className="dive-facts" />
      <section className="dive-times">
        <Facts entries={[["Start time", times.start], ["End time", times.end], ["Timezone", times.timeZone]]} />
        <p className="muted">
          {times.basis === "profile" ? "End time uses the final recorded profile sample." : "End time is calculated from the logged runtime."}
        </p>
      </section>
      <div className="dive-profile dark">
        <ProfileSection record={record} look="dark" onCursor={onCursor} cursorRequest={cursorRequest} />
      </div>
      <Moments moments={moments} error={actionError || data.mediaError} waiting={waiting} preparing={preparing}
        previewFailure={previewFailure} selectedId={selectedId} follow={follow}
        disabled={busy || !native} onFollow={setFollow} onChoose={choose} onOpen={(moment) => setDialogId(moment.id)}
        onAdd={add}
        onRefreshDisks={data.refresh} onRetry={retry} onCancelWait={() => cancelWait.current()}
        onShare={() => setSharing(true)} />
      {sharing && (
        <SocialPostDialog context={diveShareContext(snapshot, record, data.media, selectedId, story?.cloud?.url)}
          onClose={() => setSharing(false)} />
      )}
      {note && <p className="muted" role="status">{note}</p>}
      <section className="dive-notes">
        <h2>Dive notes</h2>
        <button type="button" className="text-button" disabled={busy} onClick={() => props.onEdit("notes")}>Edit notes</button>
        <p>{record.note?.trim() ? record.note : "No notes yet."}</p>
        {sections.tags}
        {sections.buddies ?? <ReadOnlyBuddies names={buddies.map((buddy) => buddy.name)} />}
        {sections.sightings}
      </section>
      {sections.gearUse}
      <TripCards cards={tripCards(snapshot.trips, record.id)} onTrip={props.onTrip} />
      <LinkedStory story={story} diveTitle={record.sidecar.title} disabled={busy} onStory={openStory} onView={viewStory}
        onRetry={retry} />
      {dialogMoment && (
        <MomentDialog moment={dialogMoment} snapshot={snapshot} durationSeconds={record.sidecar.dive.durationSeconds}
          cursorSeconds={cursor.current} disabled={busy} onClose={() => setDialogId(null)} onCheckAgain={data.refresh}
          onLink={(seconds) => change(dialogMoment, { seconds })}
          onRemove={() => (setDialogId(null), change(dialogMoment, { remove: true }))} />
      )}
    </article>
  );
}

function Facts({ entries, className }: { entries: [string, ReactNode][]; className?: string }) {
  return (
    <dl className={className}>
      {entries.map(([label, value]) => <div key={label}><dt>{label}</dt><dd>{value}</dd></div>)}
    </dl>
  );
}

function ReadOnlyBuddies({ names }: { names: string[] }) {
  return (
    <section className="dive-buddies">
      <h3>Buddies</h3>
      {names.length === 0 ? <p className="muted">No buddies recorded.</p> : <ul className="chips">{names.map((name, index) => <li key={index}>{name}</li>)}</ul>}
    </section>
  );
}
