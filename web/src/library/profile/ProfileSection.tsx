// The dive page's profile section: recording selector, layer toggles, the chart with its cursor, readings
// and the time window. It never changes the record; choosing a recording only changes what is shown.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { usePreferences } from "../../preferences/usePreferences";
import { formatValue, unit } from "../../preferences/units";
import type { DiveRecord, ProfileDocument } from "../model";
import { ChartSvg } from "./ChartSvg";
import { lastElapsed, type RecordingChoice, recordingChoices } from "./choices";
import { formatClock } from "./format";
import { formatReading, type Layer, type Look, profileLayers } from "./layers";
import { chartSeconds, cursorMarks, layoutChart, panWindow, tenMinuteWindow, type TimeWindow, windowSeconds } from "./layout";
import { nearestSampleIndex } from "./reduce";

export interface CursorRequest {
  seconds: number;
  id: number | string;
}

export interface ProfileSectionProps {
  record: DiveRecord;
  chosenId?: string;
  onChoose?(recordingId: string): void;
  look?: Look;
  onCursor?(seconds: number): void;
  cursorRequest?: CursorRequest | null;
}

export function ProfileSection({ record, chosenId, onChoose, look, onCursor, cursorRequest }: ProfileSectionProps) {
  const theme = usePreferences().theme;
  const choices = useMemo(() => recordingChoices(record), [record]);
  const shown = choices.groups.flatMap((group) => group.choices);
  const [showRetained, setShowRetained] = useState(false);
  const [ownChoice, setOwnChoice] = useState<string | undefined>(undefined);
  const wanted = chosenId ?? ownChoice;
  const retainedChosen = choices.retained.some((choice) => choice.recording.id === wanted);
  const listed = showRetained || retainedChosen ? [...shown, ...choices.retained] : shown;
  const chosen: RecordingChoice | undefined = listed.find((choice) => choice.recording.id === wanted) ?? shown[0];
  const choose = (id: string) => (onChoose ? onChoose(id) : setOwnChoice(id));
  const toggleRetained = () => {
    if (showRetained && retainedChosen && shown[0]) choose(shown[0].recording.id);
    setShowRetained(!showRetained);
  };
  return (
    <section className="profile-section">
      <h2>Dive profile</h2>
      <label>
        Recording{" "}
        <select value={chosen?.recording.id ?? ""} onChange={(event) => choose(event.target.value)}>
          {choices.groups.map((group) => (
            <optgroup key={group.name} label={group.name}>
              {group.choices.map((choice) => <option key={choice.recording.id} value={choice.recording.id}>{choice.label}</option>)}
            </optgroup>
          ))}
          {(showRetained || retainedChosen) && choices.retained.length > 0 && (
            <optgroup label="Retained versions">
              {choices.retained.map((choice) => <option key={choice.recording.id} value={choice.recording.id}>{choice.label}</option>)}
            </optgroup>
          )}
        </select>
      </label>
      {choices.retained.length > 0 && (
        <button type="button" onClick={toggleRetained}>
          {showRetained ? "Hide" : "Show"} retained versions ({choices.retained.length})
        </button>
      )}
      {showRetained && (
        <p>Versions retained during imports and combining are available under Retained versions in the selector. Merge uses each log’s primary recording; choosing a version here only changes the preview.</p>
      )}
      {chosen?.recording.sourceKey.startsWith("merged-segments:") && (
        <p>Surface intervals between recordings are inferred at zero depth and included in elapsed runtime. Other measurements in these gaps are unknown.</p>
      )}
      {chosen && hasDepth(chosen.recording.profile)
        ? <ProfileChart key={chosen.recording.id} profile={chosen.recording.profile} look={look ?? theme} onCursor={onCursor} cursorRequest={cursorRequest} />
        : (
          <div>
            <p>No dive profile available</p>
            <p>This recording has no depth samples. Your dive summary and story are still available.</p>
          </div>
        )}
    </section>
  );
}

function hasDepth(profile: ProfileDocument): boolean {
  return profile.samples.length > 0 && profile.columns[0] === "elapsedSeconds" && profile.columns.includes("depthM");
}

interface ProfileChartProps {
  profile: ProfileDocument;
  look: Look;
  onCursor?(seconds: number): void;
  cursorRequest?: CursorRequest | null;
}

/** One recording's chart; its state starts afresh for each recording (the section keys it by id). */
function ProfileChart({ profile, look, onCursor, cursorRequest }: ProfileChartProps) {
  const measurements = usePreferences().measurements;
  const layers = useMemo(() => profileLayers(profile), [profile, measurements]);
  const duration = lastElapsed(profile);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const [showEvents, setShowEvents] = useState(true);
  const [index, setIndex] = useState(0);
  const [pinned, setPinned] = useState(false);
  const [window, setWindow] = useState<TimeWindow | null>(null);
  const [width, setWidth] = useState(900);
  const box = useRef<HTMLDivElement>(null);
  const shownWindow = window ?? { start: 0, end: duration };
  const layout = useMemo(
    () => layoutChart(profile, layers, hidden, shownWindow, width, look, showEvents),
    [profile, layers, hidden, shownWindow.start, shownWindow.end, width, look, showEvents],
  );
  const cursor = cursorMarks(layout, profile, index, look);
  const seconds = profile.samples[index]?.[0] ?? 0;

  useLayoutEffect(() => {
    const element = box.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => {
      const measured = entry?.contentRect.width ?? 0;
      if (measured > 0) setWidth(Math.round(measured));
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  useEffect(() => onCursor?.(seconds), [seconds]);
  useEffect(() => {
    if (!cursorRequest) return;
    setIndex(nearestSampleIndex(profile, cursorRequest.seconds));
    setPinned(true);
    setWindow(null);
  }, [cursorRequest?.id]);

  const pointer = (x: number, click: boolean) => {
    if (pinned && !click) return;
    setIndex(nearestSampleIndex(profile, chartSeconds(layout, x)));
    if (click) setPinned(!pinned);
  };
  const toggle = (layer: Layer) => {
    const next = new Set(hidden);
    if (!next.delete(layer.column)) next.add(layer.column);
    setHidden(next);
  };
  const row = profile.samples[index] ?? [];
  const depthIndex = profile.columns.indexOf("depthM");
  const hasDeco = layers.some((layer) => layer.deco);
  const hasOxygen = layout.visible.some((layer) => layer.oxygen);
  return (
    <div className="profile-chart-box" ref={box}>
      <fieldset>
        {layers.map((layer) => (
          <label key={layer.column}>
            <input type="checkbox" checked={!hidden.has(layer.column)} onChange={() => toggle(layer)} /> {layer.label} ({layer.unit})
          </label>
        ))}
        <label>
          <input type="checkbox" checked={showEvents} onChange={() => setShowEvents(!showEvents)} /> Events ({profile.events?.length ?? 0})
        </label>
      </fieldset>
      <ChartSvg layout={layout} look={look} cursor={cursor} onPointer={pointer} />
      <p className="profile-hint"><span>Move to explore · click to {pinned ? "release" : "pin"}.</span> <span>Missing samples stay empty.</span></p>
      <input
        type="range" aria-label="Dive timeline" min={0} max={Math.max(0, profile.samples.length - 1)} value={index}
        aria-valuetext={`${formatClock(seconds)}, ${formatValue(row[depthIndex], "depth")} ${unit("depth")}`}
        onChange={(event) => { setIndex(Number(event.target.value)); setPinned(true); }}
      />
      <div className="profile-readings">
        <h3>At this moment</h3>
        <p>{formatClock(seconds)} · {pinned ? "Pinned reading" : "Live cursor"}</p>
        <dl>
          {layout.visible.map((layer) => (
            <div key={layer.column}><dt>{layer.label}</dt><dd>{formatReading(layer, row[layer.index])} {layer.unit}</dd></div>
          ))}
        </dl>
        <p>Values from the nearest recorded sample.</p>
        <p>{hasDeco ? "Deco stop is the computer’s recorded stop depth/ceiling." : "No recorded deco stop data in this profile."}</p>
        {hasOxygen && <p>PPO₂ and cells are recorded readings. The dashed setpoint is the computer’s target.</p>}
        {pinned && <button type="button" onClick={() => setPinned(false)}>Release cursor →</button>}
      </div>
      <footer>
        <span>{profile.samples.length.toLocaleString()} recorded samples · {formatClock(duration)} duration</span>
        <button type="button" aria-pressed={window === null} onClick={() => setWindow(null)}>Full dive</button>
        <button type="button" disabled={duration <= windowSeconds} onClick={() => setWindow(tenMinuteWindow(duration, seconds))}>10 minutes</button>
        {window && <button type="button" aria-label="Pan earlier" onClick={() => setWindow(panWindow(window, duration, -1))}>←</button>}
        {window && <button type="button" aria-label="Pan later" onClick={() => setWindow(panWindow(window, duration, 1))}>→</button>}
      </footer>
    </div>
  );
}
