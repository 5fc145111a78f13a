// The dive form shared by a dive's details and a dive entered by hand: title, site with its region and map
// position, start date, time and zone, logbook number, mode, visibility and note, and for a hand-entered
// dive its runtime and maximum depth. It turns the fields into dive details, or says why it cannot; the
// record rules of the library API decide the rest. The form never loses its values on a refusal.

import type L from "leaflet";
import { useState } from "react";
import { MapSurface } from "../map/MapSurface";
import {
  composeDiveTime, composeZonedDiveTime, type DiveDetails, type DiveMode, diveModes, type DiveRecord, diveDetailsOf, fixedOffsets,
  listTimeZones, offsetLabel, parseDiveTime, resolveZoneOffset, type Site, type SitePosition,
} from "../library/model";

export type FormField = "title" | "notes" | "location";

export interface DiveFormValues {
  title: string;
  siteName: string;
  siteRegion: string;
  latitude: string;
  longitude: string;
  date: string;
  time: string;
  offset: string;
  zone: string;
  occurrence: string;
  number: string;
  mode: DiveMode;
  visibility: string;
  note: string;
  confirmTimezone: boolean;
  runtimeMinutes: string;
  maxDepth: string;
}

const text = (value: number | null | undefined): string => (value === null || value === undefined ? "" : String(value));

/** The form's values of a record; a fresh hand-entered dive starts with its figures empty, not at 1 s and 0 m. */
export function formValuesOf(record: DiveRecord, fresh = false): DiveFormValues {
  const details = diveDetailsOf(record);
  let time = { date: "", time: "", offset: "Z" };
  try {
    time = parseDiveTime(details.startedAt);
  } catch {
    // A stored start of another form is typed again by the diver.
  }
  const position = record.sidecar.site?.position;
  return {
    title: details.title, siteName: details.siteName, siteRegion: details.siteRegion, latitude: text(position?.lat),
    longitude: text(position?.lng), ...time, zone: "", occurrence: "", number: text(details.number), mode: details.mode,
    visibility: text(details.visibilityM), note: details.note ?? "", confirmTimezone: false,
    runtimeMinutes: details.profileSummary && !fresh ? text(Math.round(details.profileSummary.durationSeconds / 60)) : "",
    maxDepth: details.profileSummary && !fresh ? text(details.profileSummary.maxDepthM) : "",
  };
}

const numberOrNull = (value: string, sentence: string): number | null => {
  if (value.trim() === "") return null;
  const number = Number(value);
  if (!Number.isFinite(number)) throw new Error(sentence);
  return number;
};

const positionSentence = "Enter a latitude from -90 to 90 and a longitude from -180 to 180, or leave both empty.";

function positionOf(values: DiveFormValues): SitePosition | null {
  if (values.latitude.trim() === "" && values.longitude.trim() === "") return null;
  const lat = Number(values.latitude);
  const lng = Number(values.longitude);
  if (values.latitude.trim() === "" || values.longitude.trim() === "" || !(Math.abs(lat) <= 90) || !(Math.abs(lng) <= 180)) {
    throw new Error(positionSentence);
  }
  return { lat, lng };
}

/** The current site with the position the diver chose, or without any. */
function withPosition(current: Site | null | undefined, position: SitePosition | null): Partial<Site> {
  const { position: _old, positionSource: _source, ...site } = current ?? {};
  return position ? { ...site, position, positionSource: "manual" } : site;
}

/** The details the form's values give; throws the sentence of the first field that cannot be read. */
export function detailsOf(record: DiveRecord, values: DiveFormValues, manual: boolean): DiveDetails {
  const stored = record.sidecar.dive.startedAt;
  const fields = { date: values.date, time: values.time, offset: values.offset, zone: values.zone || null, occurrence: values.occurrence || null };
  const startedAt = values.zone ? composeZonedDiveTime(fields, stored) : composeDiveTime(fields, stored);
  const number = numberOrNull(values.number, "Enter a whole logbook number, or leave it empty.");
  if (number !== null && !(Number.isInteger(number) && number >= 1 && number <= 1_000_000)) {
    throw new Error("Enter a whole logbook number, or leave it empty.");
  }
  const position = positionOf(values);
  const current = record.sidecar.site;
  const samePosition = (current?.position?.lat ?? null) === (position?.lat ?? null) && (current?.position?.lng ?? null) === (position?.lng ?? null);
  const details: DiveDetails = {
    ...diveDetailsOf(record),
    title: values.title, siteName: values.siteName, siteRegion: values.siteRegion,
    siteSnapshot: samePosition ? null : withPosition(current, position),
    startedAt, number, mode: values.mode, visibilityM: numberOrNull(values.visibility, "Enter the visibility in metres, or leave it empty."),
    note: values.note.trim() === "" ? null : values.note, confirmTimezone: values.confirmTimezone,
  };
  if (!manual) return details;
  const minutes = numberOrNull(values.runtimeMinutes, "Enter the runtime and maximum depth.");
  const depth = numberOrNull(values.maxDepth, "Enter the runtime and maximum depth.");
  if (minutes === null || depth === null) return { ...details, profileSummary: null };
  return { ...details, profileSummary: { durationSeconds: Math.round(minutes * 60), maxDepthM: depth, meanDepthM: null, waterTemperatureC: null } };
}

export interface DiveFormProps {
  record: DiveRecord;
  manual: boolean;
  /** A dive not saved yet, whose figures the diver types first. */
  fresh?: boolean;
  focus?: FormField | null;
  busy: boolean;
  submitLabel: string;
  heading: string;
  onDirty(flag: boolean): void;
  /** Sends the details; a refusal rejects with its sentence. */
  onSubmit(details: DiveDetails): Promise<void>;
  onCancel(): void;
}

const zones = listTimeZones();

export function DiveForm({ record, manual, fresh = false, focus, busy, submitLabel, heading, onDirty, onSubmit, onCancel }: DiveFormProps) {
  const [values, setValues] = useState(() => formValuesOf(record, fresh));
  const [error, setError] = useState("");
  const set = <K extends keyof DiveFormValues>(key: K, value: DiveFormValues[K]) => {
    setValues((previous) => ({ ...previous, [key]: value }));
    onDirty(true);
  };
  const resolution = values.zone ? resolveZoneOffset({ ...values, zone: values.zone, occurrence: values.occurrence || null }) : null;
  const submit = async () => {
    setError("");
    try {
      await onSubmit(detailsOf(record, values, manual));
    } catch (reason) {
      setError(reason instanceof Error ? reason.message : String(reason));
    }
  };
  // A click on the map places the site there; the fields show where.
  const pick = (map: L.Map) => {
    if (values.latitude !== "" && values.longitude !== "") map.setView([Number(values.latitude), Number(values.longitude)], 10);
    map.on("click", (event: L.LeafletMouseEvent) => {
      const { lat, lng } = event.latlng.wrap();
      set("latitude", lat.toFixed(5));
      set("longitude", lng.toFixed(5));
    });
  };
  return (
    <form className="dive-form" onSubmit={(event) => { event.preventDefault(); void submit(); }}>
      <header><p className="eyebrow">Dive log</p><h1>{heading}</h1></header>
      <label>Title <input autoFocus={focus === "title" || !focus} value={values.title} onChange={(e) => set("title", e.target.value)} /></label>
      <fieldset>
        <legend>Dive site</legend>
        <label>Site name <input autoFocus={focus === "location"} value={values.siteName} onChange={(e) => set("siteName", e.target.value)} /></label>
        <label>Region <input value={values.siteRegion} onChange={(e) => set("siteRegion", e.target.value)} /></label>
        <label>Latitude <input inputMode="decimal" value={values.latitude} onChange={(e) => set("latitude", e.target.value)} /></label>
        <label>Longitude <input inputMode="decimal" value={values.longitude} onChange={(e) => set("longitude", e.target.value)} /></label>
        <MapSurface label="Choose the dive site on the map" onReady={pick} />
      </fieldset>
      <fieldset>
        <legend>Start</legend>
        <label>Date <input placeholder="YYYY-MM-DD" value={values.date} onChange={(e) => set("date", e.target.value)} /></label>
        <label>Start time <input placeholder="HH:MM" value={values.time} onChange={(e) => set("time", e.target.value)} /></label>
        <label>Timezone
          <select value={values.zone} onChange={(e) => set("zone", e.target.value)}>
            <option value="">Fixed UTC offset</option>
            {zones.map((zone) => <option key={zone} value={zone}>{zone}</option>)}
          </select>
        </label>
        {!values.zone && (
          <label>UTC offset
            <select value={values.offset} onChange={(e) => set("offset", e.target.value)}>
              {fixedOffsets.map((offset) => <option key={offset} value={offset}>{offsetLabel(offset)}</option>)}
            </select>
          </label>
        )}
        {resolution && resolution.candidates.length > 1 && (
          <label>Occurrence
            <select value={values.occurrence} onChange={(e) => set("occurrence", e.target.value)}>
              <option value="">Choose…</option>
              {resolution.candidates.map((offset, at) => <option key={offset} value={offset}>{at === 0 ? "First" : "Second"} ({offsetLabel(offset)})</option>)}
            </select>
          </label>
        )}
        {resolution?.error && <p className="muted" role="status">{resolution.error}</p>}
        {record.sourceTimestampOffsetKnown === false && (
          <label><input type="checkbox" checked={values.confirmTimezone} onChange={(e) => set("confirmTimezone", e.target.checked)} /> The source gave no timezone; this one is right</label>
        )}
      </fieldset>
      {manual && (
        <fieldset>
          <legend>Dive figures</legend>
          <label>Runtime (minutes) <input inputMode="numeric" value={values.runtimeMinutes} onChange={(e) => set("runtimeMinutes", e.target.value)} /></label>
          <label>Maximum depth (m) <input inputMode="decimal" value={values.maxDepth} onChange={(e) => set("maxDepth", e.target.value)} /></label>
        </fieldset>
      )}
      <label>Logbook number <input inputMode="numeric" value={values.number} onChange={(e) => set("number", e.target.value)} /></label>
      <label>Mode
        <select value={values.mode} onChange={(e) => set("mode", e.target.value as DiveMode)}>
          {diveModes.map((mode) => <option key={mode} value={mode}>{mode}</option>)}
        </select>
      </label>
      <label>Visibility (m) <input inputMode="decimal" value={values.visibility} onChange={(e) => set("visibility", e.target.value)} /></label>
      <label>Notes <textarea autoFocus={focus === "notes"} value={values.note} onChange={(e) => set("note", e.target.value)} /></label>
      {error && <p className="error" role="alert">{error}</p>}
      <div className="form-actions">
        <button type="button" disabled={busy} onClick={onCancel}>Cancel</button>
        <button type="submit" className="primary" disabled={busy}>{submitLabel}</button>
      </div>
    </form>
  );
}
