// The dive form's values of a record and the edit that writes them back: it keeps track of which fields
// the diver now owns, so that later imports leave them alone, and returns the very record when nothing changed.

import { canonicalJson } from "./canonical";
import { offsetKnown } from "./identity";
import { isManualDive } from "./manualDive";
import { ordered } from "./primitives";
import { checkProfile } from "./profile";
import { primaryProfile } from "./recordings";
import { recomputeIdentity } from "./reimport";
import { checkSidecar } from "./sidecar";
import { withNote } from "./summary";
import { trimWhiteSpace } from "./text";
import type {
  DiveDocument, DiveFields, DiveMode, DiveRecord, ManualField, RecordedSummary, Site, SummaryCorrections, WaterTemperature,
} from "./types";

/** The figures a diver types for a dive without a profile. */
export interface EnteredSummary {
  durationSeconds: number;
  maxDepthM: number;
  meanDepthM: number | null;
  waterTemperatureC: WaterTemperature | null;
}

export interface DiveDetails {
  title: string;
  siteName: string;
  siteRegion: string;
  /** A site chosen elsewhere, with its position and sharing flag; null keeps the current site. */
  siteSnapshot: Partial<Site> | null;
  startedAt: string;
  number: number | null;
  mode: DiveMode;
  visibilityM: number | null;
  note: string | null;
  /** The diver confirmed the zone of a dive whose source gave no UTC offset. */
  confirmTimezone: boolean;
  profileSummary?: EnteredSummary | null;
}

export const emptyTitleMessage = "Add a title before saving the log.";
export const longTitleMessage = "Keep the title to 200 characters or fewer.";
export const regionWithoutSiteMessage = "Add a dive site name before adding a region.";
export const enteredSummaryMessage = "Enter a valid maximum depth and runtime before saving.";

export function diveDetailsOf(record: DiveRecord): DiveDetails {
  const { title, site, dive } = record.sidecar;
  return {
    title,
    siteName: site?.name ?? "",
    siteRegion: site?.region ?? "",
    siteSnapshot: null,
    startedAt: dive.startedAt,
    number: dive.number ?? null,
    mode: dive.mode,
    visibilityM: dive.visibilityM ?? null,
    note: record.note ?? null,
    confirmTimezone: false,
    ...(isManualDive(record) ? {
      profileSummary: {
        durationSeconds: dive.durationSeconds,
        maxDepthM: dive.maxDepthM,
        meanDepthM: dive.meanDepthM ?? null,
        waterTemperatureC: dive.waterTemperatureC ?? null,
      },
    } : {}),
  };
}

/** The site the details name: the current one when name and region are as they were, else a new one. */
function siteOf(current: Site | null | undefined, details: DiveDetails): Site | null | undefined {
  const name = trimWhiteSpace(details.siteName);
  const region = trimWhiteSpace(details.siteRegion);
  if (!details.siteSnapshot && name === (current?.name ?? "") && region === (current?.region ?? "")) return current;
  if (name === "" && region !== "") throw new Error(regionWithoutSiteMessage);
  if (name === "") return null;
  const snapshot = details.siteSnapshot ?? {};
  return { ...snapshot, name, region: region === "" ? null : region, sharePosition: snapshot.sharePosition ?? false };
}

/** The summary corrections are measured against: the primary profile's, else the recorded one, else the dive's. */
function referenceSummary(record: DiveRecord): RecordedSummary {
  const profile = primaryProfile(record);
  if (profile) {
    const { summary } = checkProfile(profile, new Set(record.sidecar.cylinders.map((cylinder) => cylinder.id)));
    return { durationSeconds: Math.max(1, Math.round(summary.durationSeconds)), maxDepthM: summary.maxDepthM, meanDepthM: summary.meanDepthM };
  }
  const dive = record.sidecar.dive;
  return record.sidecar.recordedSummary ??
    ordered({ durationSeconds: dive.durationSeconds, maxDepthM: dive.maxDepthM, meanDepthM: dive.meanDepthM }, ["durationSeconds", "maxDepthM", "meanDepthM"]) as unknown as RecordedSummary;
}

/** The corrections after the entered figures: a figure equal to the reference needs none. */
function correctionsOf(entered: EnteredSummary, reference: RecordedSummary, previous: SummaryCorrections | undefined) {
  const { durationSeconds, maxDepthM } = entered;
  const validRuntime = Number.isInteger(durationSeconds) && durationSeconds >= 1 && durationSeconds <= 172_800;
  const validDepth = typeof maxDepthM === "number" && maxDepthM >= 0 && maxDepthM <= 350;
  if (!validRuntime || !validDepth) throw new Error(enteredSummaryMessage);
  const corrections: SummaryCorrections = { ...previous };
  for (const key of ["durationSeconds", "maxDepthM"] as const) {
    if (entered[key] === reference[key]) delete corrections[key];
    else corrections[key] = entered[key];
  }
  return previous === undefined && Object.keys(corrections).length === 0 ? undefined : corrections;
}

/** Sets an optional dive value; null over an absent value leaves it absent, null over a present one stores null. */
function setOptional<K extends "number" | "visibilityM" | "meanDepthM" | "waterTemperatureC">(dive: DiveFields, key: K, value: DiveFields[K]): void {
  if ((value ?? null) === null && dive[key] === undefined) return;
  dive[key] = value ?? null;
}

const sameJson = (a: unknown, b: unknown): boolean => canonicalJson(a ?? null) === canonicalJson(b ?? null);

const measuredFields = ["number", "durationSeconds", "mode", "maxDepthM", "meanDepthM", "waterTemperatureC", "visibilityM"] as const;

export function applyDiveDetails(record: DiveRecord, details: DiveDetails): DiveRecord {
  const title = trimWhiteSpace(details.title);
  if (title === "") throw new Error(emptyTitleMessage);
  if (title.length > 200) throw new Error(longTitleMessage);
  const before = record.sidecar;
  const site = siteOf(before.site, details);
  const noted = withNote(record, details.note ?? "");

  const reference = referenceSummary(record);
  const dive: DiveFields = { ...before.dive, startedAt: details.startedAt, mode: details.mode };
  setOptional(dive, "number", details.number);
  setOptional(dive, "visibilityM", details.visibilityM);
  let corrections = before.summaryCorrections;
  const entered = details.profileSummary;
  if (entered) {
    dive.durationSeconds = entered.durationSeconds;
    dive.maxDepthM = entered.maxDepthM;
    setOptional(dive, "meanDepthM", entered.meanDepthM);
    setOptional(dive, "waterTemperatureC", entered.waterTemperatureC);
    corrections = correctionsOf(entered, reference, corrections);
  }
  if (primaryProfile(record)) {
    dive.meanDepthM = reference.meanDepthM;
    if (before.dive.waterTemperatureC === undefined) delete dive.waterTemperatureC;
    else dive.waterTemperatureC = before.dive.waterTemperatureC;
  }
  // What was recorded is kept only beside a correction: without one, the dive values are the recorded ones,
  // and adding it to every record would make an unchanged form look like an edit.
  const corrected = corrections !== undefined && Object.keys(corrections).length > 0;
  const recordedSummary = before.recordedSummary ?? (corrected ? reference : undefined);
  const { site: _site, summaryCorrections: _corrections, recordedSummary: _recorded, ...rest } = before;
  const sidecar: DiveDocument = {
    ...rest,
    title,
    ...(site === undefined ? {} : { site }),
    dive: { ...dive, ...corrections },
    ...(corrections === undefined ? {} : { summaryCorrections: corrections }),
    ...(recordedSummary === undefined ? {} : { recordedSummary }),
  };
  checkSidecar(sidecar, "stored");

  const startChanged = details.startedAt !== before.dive.startedAt;
  const confirmed = details.confirmTimezone === true && offsetKnown(record) === false;
  const manual = [...(record.manualFields ?? [])];
  const held = manual.length;
  const mark = (field: ManualField, changed: boolean) => {
    if (changed && !manual.includes(field)) manual.push(field);
  };
  mark("title", title !== before.title);
  mark("site", !sameJson(site, before.site));
  mark("startedAt", startChanged || confirmed);
  for (const key of measuredFields) mark(key, !sameJson(sidecar.dive[key], before.dive[key]));
  mark("note", noted.note !== record.note);
  if (manual.length === held && !confirmed && sameJson(sidecar, before) && noted.note === record.note) return record;

  return {
    ...noted,
    sidecar,
    ...(startChanged || confirmed
      ? { sourceStartedAtLocal: sidecar.dive.startedAt.slice(0, 19), sourceTimestampOffsetKnown: true } : {}),
    ...(manual.length > 0 ? { manualFields: manual } : {}),
    sourceIdentity: recomputeIdentity(record),
    ...(record.sync ? { sync: { ...record.sync, dirty: true } } : {}),
  };
}
