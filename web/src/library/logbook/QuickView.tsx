// The quick view beside the logbook list: the selected dive's key facts, a miniature profile and its links
// to gear, critters and trips.

import { memo, useEffect, useMemo, useState } from "react";
import { invoke, native } from "../../invoke";
import { formatDate } from "../../preferences/dates";
import { formatWithUnit } from "../../preferences/units";
import { usePreferences } from "../../preferences/usePreferences";
import { type DiveRecord, localDiveDay, meanWaterTemperature } from "../model";
import type { LogbookProps } from "../screens";
import type { Snapshot } from "../snapshot";
import { diveTimesPieces } from "./diveTimes";
import { miniProfile, noDepthText } from "./miniProfile";
import { chooseCover, coverCandidates } from "../../publishing/storyCover";
import { quickViewStatusLabels, type StoryParts, storyStatus } from "./storyStatus";

interface QuickViewProps extends Pick<LogbookProps, "deletionControl" | "onGearUsage" | "onOpenCritter" | "onOpenTrip"> {
  record: DiveRecord;
  snapshot: Snapshot;
  parts: StoryParts;
  /** The site the stored photos are read under. */
  scope: string;
  onOpen(): void;
}

export function QuickView(props: QuickViewProps) {
  const { record, snapshot, parts, onOpen, onGearUsage, onOpenCritter, onOpenTrip } = props;
  const { sidecar } = record;
  const status = storyStatus(record, parts);
  const site = sidecar.site?.name ? [sidecar.site.name, sidecar.site.region].filter(Boolean).join(" · ") : "Site not recorded";
  const tags = record.annotations?.tags ?? [];
  const buddies = record.annotations?.buddies ?? [];
  const water = meanWaterTemperature(sidecar);
  const gear = snapshot.gear.filter((item) => item.diveIds.includes(record.id));
  const sighted = new Set(snapshot.sightings.filter((s) => s.diveId === record.id && !s.removed).map((s) => s.critterId));
  const critters = snapshot.critters.filter((critter) => sighted.has(critter.id));
  const trips = snapshot.trips.filter((trip) => trip.diveIds.includes(record.id));
  return (
    <aside className="quick-view" aria-label="Quick view">
      <p>Dive {sidecar.dive.number ?? "—"} · {formatDate(localDiveDay(record))}</p>
      <span className="pill">{quickViewStatusLabels[status]}</span>
      <h2><button type="button" onClick={onOpen}>{sidecar.title}</button></h2>
      <p>{site}</p>
      {tags.length > 0 && <ul className="chips">{tags.map((tag) => <li key={tag}>{tag}</li>)}</ul>}
      {buddies.length > 0 && <p>Buddies · {buddies.map((buddy) => buddy.name).join(", ")}</p>}
      <Cover parts={parts} scope={props.scope} title={sidecar.title} />
      <p className="quick-view-times">
        Start → End: {diveTimesPieces(record).map((piece, index) => (index % 2 === 0 ? <span key={index}>{piece}</span> : piece))}
      </p>
      <dl>
        <div><dt>Max depth</dt><dd>{formatWithUnit(sidecar.dive.maxDepthM, "depth")}</dd></div>
        <div><dt>Duration</dt><dd>{Math.round(sidecar.dive.durationSeconds / 60)} min</dd></div>
        <div><dt>Water</dt><dd>{water === null ? "—" : formatWithUnit(water, "temperature")}</dd></div>
      </dl>
      <MiniProfileSvg record={record} />
      <button type="button" onClick={onOpen}>Open full log →</button>
      {props.deletionControl(record.id)}
      <section>
        <h3>Gear used</h3>
        <button type="button" onClick={() => onGearUsage(record.id)}>Manage ↗</button>
        <p>{gear.length > 0 ? gear.map((item) => item.name).join(" · ") : "No equipment linked yet."}</p>
      </section>
      <section>
        <h3>Encounters</h3>
        {critters.length > 0
          ? critters.map((critter) => <button key={critter.id} type="button" onClick={() => onOpenCritter(critter.id)}>{critter.name}</button>)
          : <p>No critters recorded yet.</p>}
      </section>
      <section>
        <h3>Trips</h3>
        {trips.length > 0
          ? trips.map((trip) => <button key={trip.id} type="button" onClick={() => onOpenTrip(trip.id)}>{trip.name} →</button>)
          : <p>Not added to a trip.</p>}
      </section>
    </aside>
  );
}

/** The story cover, reloaded when its sources change; a picture that fails to load leaves the placeholder. */
function Cover({ parts, scope, title }: { parts: StoryParts; scope: string; title: string }) {
  const { copy, draft, story } = parts;
  const candidates = useMemo(() => coverCandidates({
    coverDataUrl: copy?.coverDataUrl, document: copy ? copy.data : draft?.source, mediaBase: copy?.mediaBase,
    publishedCover: story?.cover,
  }), [copy, draft, story]);
  const sources = candidates.join("\n");
  const [cover, setCover] = useState<{ sources: string; src: string | null; failed: boolean }>({ sources: "", src: null, failed: false });
  useEffect(() => {
    let current = true;
    const read = (hash: string) => (native ? invoke("load_story_photo", { siteId: scope, hash }) : Promise.resolve(null));
    void chooseCover(candidates, read).then((src) => {
      if (current) setCover({ sources, src, failed: false });
    });
    return () => {
      current = false;
    };
  }, [sources, scope]);
  const src = cover.sources === sources && !cover.failed ? cover.src : null;
  if (!src) return <p>No photo for this dive</p>;
  return <img className="quick-view-cover" src={src} alt={`Photo for ${title}`} onError={() => setCover({ ...cover, failed: true })} />;
}

// Drawn again only for another dive or other display preferences, not for every key typed into the search.
const MiniProfileSvg = memo(function MiniProfileSvg({ record }: { record: DiveRecord }) {
  usePreferences();
  const mini = miniProfile(record);
  if (!mini) return <p>{noDepthText}</p>;
  return (
    <svg className="mini-profile" role="img" aria-label={mini.label} viewBox="0 0 300 115">
      {[5, 35, 65, 95].map((y) => <line key={y} x1={2} x2={298} y1={y} y2={y} stroke="currentColor" strokeOpacity={0.15} />)}
      {mini.segments.map((segment, k) => (
        <g key={k}>
          <path d={segment.area} fill="var(--ocean, #287985)" fillOpacity={0.12} />
          <path d={segment.line} fill="none" stroke="var(--ocean, #287985)" strokeWidth={1.8} />
        </g>
      ))}
      <text x={2} y={110}>{mini.minutesLabels[0]}</text>
      <text x={150} y={110} textAnchor="middle">{mini.minutesLabels[1]}</text>
      <text x={298} y={110} textAnchor="end">{mini.minutesLabels[2]}</text>
    </svg>
  );
});
