// Merges a dive that arrives again (downloaded again, exported by another program, the same file imported
// twice) into the stored dive, which keeps its id, its identity and whatever the diver changed by hand.

import { pairCylinders, remapProfileCylinders } from "./cylinderPairing";
import { offsetKnown } from "./identity";
import { mergeBuddies, mergeConditions, mergeDescriptors, mergeGear, mergeSite } from "./mergeParts";
import { withoutUndefined } from "./primitives";
import { checkProfile } from "./profile";
import { fuseProfiles } from "./profileFusion";
import { mergeRecordings } from "./recordingMerge";
import { identityRecording, primaryProfile, recordingsOf, setRecordings } from "./recordings";
import { addRecording, withLocalStart } from "./reimport";
import { displaySummary } from "./summary";
import { type Annotations, type DiveDocument, type DiveFields, type DiveRecord, manualFieldNames, type Provenance } from "./types";

type Mutable = Record<string, unknown>;

const present = <T>(value: T | null | undefined): value is T => value !== undefined && value !== null;

export function mergeReimportedDive(existing: DiveRecord, incoming: DiveRecord): DiveRecord {
  const existingKnown = offsetKnown(existing);
  const incomingKnown = offsetKnown(incoming);
  const existingStartWins = existingKnown === true && incomingKnown !== true;
  const incomingStartWins = incomingKnown === true && existingKnown !== true;

  const pairing = pairCylinders(existing, incoming);
  const cylinderIds = new Set(pairing.cylinders.map((cylinder) => cylinder.id));
  const fused = fuseProfiles(primaryProfile(existing), remapProfileCylinders(primaryProfile(incoming), pairing.cylinderMap), cylinderIds);
  const incomingRecordings = recordingsOf(incoming)
    .map((recording) => ({ ...recording, profile: remapProfileCylinders(recording.profile, pairing.cylinderMap) }));
  const recordingMerge = mergeRecordings(existing, incoming, incomingRecordings, fused);
  const independent = recordingMerge.independent;
  const timeSource = existingStartWins || (independent && !incomingStartWins) ? existing : incoming;

  const sidecar = mergedSidecar(existing, incoming, independent, timeSource, pairing.cylinders);
  const base = independent ? existing : incoming;
  const absorbed = [...new Set([...(existing.absorbedRecordIds ?? []), ...(incoming.absorbedRecordIds ?? [])])]
    .filter((id) => id !== existing.id && id !== incoming.id);
  let merged: DiveRecord = withoutUndefined({
    ...base,
    id: existing.id,
    importKey: existing.importKey,
    importedAt: existing.importedAt,
    importedLogbookNumber: existing.importedLogbookNumber ??
      (existing.manualFields?.includes("number") ? undefined : incoming.importedLogbookNumber),
    sourceStartedAtLocal: timeSource.sourceStartedAtLocal,
    sourceTimestampOffsetKnown: offsetKnown(timeSource) ?? undefined,
    explicitGasCylinderIds: pairing.explicitGasCylinderIds.length > 0 ? pairing.explicitGasCylinderIds : undefined,
    sidecar,
    profile: recordingMerge.recordings.find((recording) => recording.id === recordingMerge.primaryId)?.profile ?? fused,
    mediaCount: existing.mediaCount,
    storyStatus: existing.storyStatus,
    trip: existing.trip ?? base.trip,
    identityResolution: existing.identityResolution ?? base.identityResolution,
    annotations: mergeBuddies(existing, incoming),
    sync: existing.sync ? { ...existing.sync, dirty: true } : undefined,
    note: existing.note ?? incoming.note,
    absorbedRecordIds: absorbed.length > 0 ? absorbed : undefined,
  });
  merged = protectManualEdits(merged, existing, incoming);
  merged = setRecordings(merged, recordingMerge.recordings, recordingMerge.primaryId);
  merged = summaryFromProfile(merged, cylinderIds);
  return keepIdentityRecording(merged, existing);
}

function mergedSidecar(
  existing: DiveRecord, incoming: DiveRecord, independent: boolean, timeSource: DiveRecord, cylinders: DiveDocument["cylinders"],
): DiveDocument {
  const stored = existing.sidecar;
  const arriving = incoming.sidecar;
  const dive: DiveFields = independent ? { ...stored.dive } : { ...stored.dive, ...withoutUndefined(arriving.dive) };
  dive.startedAt = timeSource.sidecar.dive.startedAt;
  for (const key of ["number", "meanDepthM", "waterTemperatureC"] as const) {
    const value = independent || !present(arriving.dive[key]) ? stored.dive[key] : arriving.dive[key];
    (dive as unknown as Mutable)[key] = value;
  }
  return withoutUndefined({
    ...(independent ? stored : { ...stored, ...withoutUndefined(arriving) }),
    dive: withoutUndefined(dive),
    site: mergeSite(stored.site, arriving.site),
    conditions: mergeConditions(stored.conditions, arriving.conditions),
    gear: mergeGear(stored.gear, arriving.gear),
    profiles: mergeDescriptors(stored.profiles, arriving.profiles),
    cylinders,
    primaryProfileId: independent ? stored.primaryProfileId ?? arriving.primaryProfileId : arriving.primaryProfileId ?? stored.primaryProfileId,
    presentation: arriving.presentation ?? stored.presentation,
    provenance: mergedProvenance(existing, incoming, independent),
  });
}

function mergedProvenance(existing: DiveRecord, incoming: DiveRecord, independent: boolean): Provenance | null | undefined {
  const stored = existing.sidecar.provenance;
  const arriving = incoming.sidecar.provenance;
  if (!stored && !arriving) return stored ?? arriving;
  const start: Provenance = stored ?? { sourceFormat: arriving!.sourceFormat };
  const warnings = [...new Set([...(stored?.warnings ?? []), ...(arriving?.warnings ?? [])])];
  return withoutUndefined({
    ...(independent || !arriving ? start : { ...start, ...arriving }),
    exporter: arriving?.exporter ?? stored?.exporter,
    loggedFrom: independent ? stored?.loggedFrom ?? arriving?.loggedFrom : arriving?.loggedFrom ?? stored?.loggedFrom,
    importedAt: stored?.importedAt ?? existing.importedAt,
    warnings: warnings.length > 0 ? warnings : undefined,
  });
}

const diveFieldNames = ["startedAt", "number", "durationSeconds", "mode", "maxDepthM", "meanDepthM", "waterTemperatureC", "visibilityM"] as const;

/** The fields either side changed by hand, each taken from the side that lists it (the incoming one first). */
function protectManualEdits(merged: DiveRecord, existing: DiveRecord, incoming: DiveRecord): DiveRecord {
  const listed = (record: DiveRecord, field: string) => record.manualFields?.includes(field) ?? false;
  const fields = manualFieldNames.filter((field) => listed(existing, field) || listed(incoming, field));
  const sourceIdentity = existing.sourceIdentity ?? incoming.sourceIdentity;
  if (fields.length === 0) return withoutUndefined({ ...merged, sourceIdentity });
  const owner = (field: string) => (listed(incoming, field) ? incoming : existing);
  const sidecar: Mutable = { ...merged.sidecar };
  const dive: Mutable = { ...merged.sidecar.dive };
  const corrections: Mutable = { ...merged.sidecar.summaryCorrections };
  let result: Mutable = { ...merged };
  for (const field of fields) {
    const from = owner(field);
    if (field === "title") sidecar.title = from.sidecar.title;
    if (field === "site") sidecar.site = from.sidecar.site;
    if (field === "note") result.note = from.note;
    if ((diveFieldNames as readonly string[]).includes(field)) dive[field] = (from.sidecar.dive as unknown as Mutable)[field];
    if (field === "durationSeconds" || field === "maxDepthM") corrections[field] = from.sidecar.summaryCorrections?.[field];
    if (field === "startedAt") result = withLocalStart(result as unknown as DiveRecord, from) as unknown as Mutable;
    if (field === "tags" || field === "buddies") {
      const current = (result.annotations as Annotations | undefined) ?? { tags: [], buddies: [] };
      result.annotations = { ...current, [field]: from.annotations?.[field] ?? current[field] };
    }
  }
  sidecar.dive = withoutUndefined(dive);
  sidecar.summaryCorrections = Object.values(withoutUndefined(corrections)).length > 0 ? withoutUndefined(corrections) : undefined;
  sidecar.recordedSummary = existing.sidecar.recordedSummary ?? incoming.sidecar.recordedSummary;
  return withoutUndefined({
    ...result,
    sidecar: displaySummary(withoutUndefined(sidecar) as unknown as DiveDocument),
    manualFields: fields,
    sourceIdentity,
  }) as unknown as DiveRecord;
}

/** The dive summary measured from the primary profile, with the diver's corrections laid over it again. */
function summaryFromProfile(record: DiveRecord, cylinderIds: ReadonlySet<string>): DiveRecord {
  const profile = primaryProfile(record);
  if (!profile) return record;
  const { summary } = checkProfile(profile, cylinderIds);
  const range = present(summary.minTemperatureC) && present(summary.maxTemperatureC)
    ? { min: summary.minTemperatureC, max: summary.maxTemperatureC } : undefined;
  const dive: DiveFields = {
    ...record.sidecar.dive,
    durationSeconds: Math.max(1, Math.round(summary.durationSeconds)),
    maxDepthM: summary.maxDepthM,
    meanDepthM: summary.meanDepthM,
    ...(range ? { waterTemperatureC: range } : {}),
  };
  const sidecar = displaySummary({ ...record.sidecar, dive });
  const corrections = record.sidecar.summaryCorrections ?? {};
  const measured = record.sidecar.recordedSummary !== undefined;
  const manualFields = (record.manualFields ?? []).filter((field) => {
    if (field === "meanDepthM") return false;
    if (field === "durationSeconds" || field === "maxDepthM") return corrections[field] !== undefined || measured;
    return !(field === "waterTemperatureC" && range);
  });
  const { manualFields: _previous, ...rest } = record;
  return { ...rest, sidecar, ...(manualFields.length > 0 ? { manualFields } : {}) };
}

/** Carries the stored dive's identity recording, with its own profile, into the merged record. */
function keepIdentityRecording(merged: DiveRecord, existing: DiveRecord): DiveRecord {
  const original = identityRecording(existing);
  if (!original) return merged;
  const { recordings, id } = addRecording(recordingsOf(merged), original);
  const set = setRecordings(merged, recordings, merged.primaryRecordingId);
  return { ...set, identityRecordingId: id };
}
