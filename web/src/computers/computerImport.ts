// The computer import: one download from a dive computer to dive records for the review. Every recording
// is converted and checked on its own; one that fails is left out and named, and then the download's
// checkpoint is not carried, so the next "new" download reads that dive again.

import { checkProfile, checkSidecar, type DiveRecord, type ProfileDocument, type Recording } from "../library/model";
import { findDuplicate, findUpgrade, type Incoming } from "./computerDuplicates";
import { convertRecording, type Device, type Entry, pressureExporterVersion } from "./computerRecording";
import { answerOf, emptyInventory, failureText, type ImportAnswer, type ImportResult } from "./importAnswer";

export const unreadableDownloadMessage = "The computer returned an unreadable download.";
export const unfinishedDownloadMessage = "The computer download did not finish. Retry to read the available dives.";
export const invalidCheckpointWarning =
  "The computer returned an invalid checkpoint, so the next download will safely read the available history again.";
export const missingCheckpointWarning =
  "The computer did not return a checkpoint, so the next download will safely read the available history again.";

const maxRecordings = 10_000;
const latestTimeMs = 8_640_000_000_000_000;

export interface ComputerImportMessage {
  raw: unknown;
  device: unknown;
  existing: unknown;
}

export function importDownload(message: ComputerImportMessage, now: Date = new Date()): ImportAnswer {
  return answerOf(() => readDownload(message, now));
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const isToken = (value: unknown): value is string => typeof value === "string" && value.length >= 1 && value.length <= 100;

function deviceOf(value: unknown): Device {
  if (!isObject(value) || typeof value.id !== "string" || typeof value.maker !== "string" || typeof value.model !== "string") {
    throw new Error("The download does not name the dive computer it came from.");
  }
  return { id: value.id, maker: value.maker, model: value.model };
}

/** "libdc-v1:" and canonical standard Base64 of 1 to 512 bytes. */
export function isCheckpoint(value: unknown): boolean {
  if (typeof value !== "string" || !value.startsWith("libdc-v1:")) return false;
  const encoded = value.slice("libdc-v1:".length);
  if (encoded.length === 0 || encoded.length % 4 !== 0 || !/^[A-Za-z0-9+/]*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/.test(encoded)) return false;
  let bytes: string;
  try {
    bytes = atob(encoded);
  } catch {
    return false;
  }
  // Canonical: the bits past the last byte are zero, so the text is the one encoding of those bytes.
  return bytes.length >= 1 && bytes.length <= 512 && btoa(bytes) === encoded;
}

const hex64 = /^[0-9a-f]{64}$/;

/** The entry with its profile normalised and checked and its summary from the profile; throws when it fails. */
function checkEntry(entry: Entry): Entry {
  if (!hex64.test(entry.fingerprint)) throw new Error("The recording has no valid fingerprint.");
  if (entry.importedAt.length < 1 || entry.importedAt.length > 40 || Number.isNaN(Date.parse(entry.importedAt))) {
    throw new Error("The download time is invalid.");
  }
  if (entry.sourceStartedAtLocal.length < 1 || entry.sourceStartedAtLocal.length > 40) throw new Error("The start is invalid.");
  if (entry.explicitGasCylinderIds.some((id) => id.length < 1 || id.length > 100)) throw new Error("A cylinder id is invalid.");
  const cylinderIds = new Set(entry.sidecar.cylinders.map((cylinder) => cylinder.id));
  if (!entry.profile) return { ...entry, sidecar: checkSidecar(entry.sidecar, "stored") };
  const checked = checkProfile(normalise(entry.profile), cylinderIds);
  const { meanDepthM: _recorded, ...dive } = entry.sidecar.dive;
  const sidecar = checkSidecar({
    ...entry.sidecar,
    dive: {
      ...dive,
      durationSeconds: Math.max(1, Math.round(checked.summary.durationSeconds)),
      maxDepthM: checked.summary.maxDepthM,
      meanDepthM: checked.summary.meanDepthM,
    },
  }, "stored");
  return { ...entry, profile: checked.profile, sidecar };
}

/** Samples at one time collapse into the later one; a profile that starts late gains a copy of its first row at 0 s. */
function normalise(profile: ProfileDocument): ProfileDocument {
  const samples = profile.samples.filter((row, index, rows) => {
    const next = rows[index + 1];
    return !(next && Number.isFinite(row[0]) && next[0] === row[0]);
  });
  const first = samples[0];
  if (first && typeof first[0] === "number" && first[0] > 0) samples.unshift([0, ...first.slice(1)]);
  return { ...profile, samples };
}

/** "DD/MM/YYYY" of a UTC time in this worker's time zone. */
function localDay(startedAt: string): string {
  const day = new Date(startedAt);
  return `${String(day.getDate()).padStart(2, "0")}/${String(day.getMonth() + 1).padStart(2, "0")}/${day.getFullYear()}`;
}

function recordingId(device: Device, fingerprint: string): string {
  return `device-${device.id}-${fingerprint}`.replace(/[^A-Za-z0-9._-]+/g, "-").slice(0, 160);
}

function newRecord(entry: Entry, device: Device): DiveRecord {
  const importKey = `device:${device.id}:${entry.fingerprint}`;
  const recording: Recording = {
    id: recordingId(device, entry.fingerprint), sourceKey: importKey, source: "device", importedAt: entry.importedAt,
    device: { id: device.id, maker: device.maker, model: device.model }, profile: entry.profile,
  };
  return {
    id: importKey,
    importKey,
    sourceFileName: `${device.maker} ${device.model} Bluetooth download`,
    importedAt: entry.importedAt,
    sourceStartedAtLocal: entry.sourceStartedAtLocal,
    sourceTimestampOffsetKnown: entry.sourceTimestampOffsetKnown,
    explicitGasCylinderIds: entry.explicitGasCylinderIds,
    sidecar: entry.sidecar,
    profile: entry.profile,
    recordings: [recording],
    primaryRecordingId: recording.id,
    identityRecordingId: recording.id,
    mediaCount: 0,
    storyStatus: "none",
  };
}

/** The record of an accepted dive: the library's own when it is already there, else a new or upgraded one. */
function recordOf(entry: Entry, device: Device, existing: readonly DiveRecord[]): DiveRecord {
  const record = newRecord(entry, device);
  const incoming: Incoming = {
    record, profile: entry.profile, recordedSeconds: entry.recordedSeconds,
    upgrades: entry.sidecar.provenance?.exporter?.version === pressureExporterVersion,
  };
  const duplicate = findDuplicate(incoming, existing, device);
  if (duplicate) return duplicate;
  const upgrade = findUpgrade(incoming, existing, device);
  if (!upgrade) return record;
  const recording = { ...record.recordings![0]!, id: upgrade.recording.id, sourceKey: upgrade.recording.sourceKey };
  return {
    ...record, id: upgrade.owner.id, importKey: upgrade.owner.importKey, recordings: [recording],
    primaryRecordingId: recording.id, identityRecordingId: recording.id,
  };
}

function downloadWarnings(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.slice(0, 50).filter((text): text is string => typeof text === "string" && text !== "").map((text) => text.slice(0, 500));
}

function readDownload(message: ComputerImportMessage, now: Date): ImportResult {
  const raw = message?.raw;
  if (!isObject(raw)) throw new Error(unreadableDownloadMessage);
  if (!Array.isArray(raw.dives) || raw.dives.length > maxRecordings || raw.completed !== true) {
    throw new Error(unfinishedDownloadMessage);
  }
  const device = deviceOf(message.device);
  const existing = Array.isArray(message.existing) ? (message.existing as DiveRecord[]) : [];
  const downloadedAt = raw.downloadedAt;
  const importedAt = typeof downloadedAt === "number" && Number.isFinite(downloadedAt) && downloadedAt >= 0 && downloadedAt <= latestTimeMs
    ? new Date(downloadedAt).toISOString() : now.toISOString();

  const kept: string[] = [];
  const warnings = downloadWarnings(raw.warnings);
  const accepted: Entry[] = [];
  let failed = 0;
  raw.dives.forEach((dive: unknown, index: number) => {
    let entry: Entry | null = null;
    try {
      entry = convertRecording(dive, device, importedAt);
    } catch (error) {
      const text = failureText(error);
      if (text.startsWith("This older saved download")) kept.push(text);
    }
    try {
      if (!entry) throw new Error("empty");
      accepted.push(checkEntry(entry));
    } catch {
      failed += 1;
      const label = entry ? `The dive from ${localDay(entry.sidecar.dive.startedAt)}` : `Downloaded dive ${index + 1}`;
      warnings.push(`${label} could not be imported. Its device checkpoint was not advanced.`);
    }
  });

  const fingerprint = raw.newestFingerprint;
  const checkpointValid = isCheckpoint(fingerprint);
  if (fingerprint !== undefined && fingerprint !== null && !checkpointValid) warnings.push(invalidCheckpointWarning);
  else if (raw.dives.length > 0 && typeof fingerprint !== "string") warnings.push(missingCheckpointWarning);
  const eligible = raw.checkpointEligible === true && failed === 0 && (raw.dives.length === 0 || checkpointValid);

  const skippedEntries = raw.skippedEntries;
  const reported = Number.isInteger(skippedEntries) && (skippedEntries as number) >= 1 && (skippedEntries as number) <= maxRecordings
    ? (skippedEntries as number) : 0;
  const result: ImportResult = {
    records: accepted.map((entry) => recordOf(entry, device, existing)),
    inventory: emptyInventory(),
    skipped: failed + reported,
    warnings: [...new Set(warnings), ...new Set(kept)],
  };
  if (isToken(raw.token)) {
    result.computerReviewToken = raw.token;
    if (eligible) result.computerToken = raw.token;
  }
  return result;
}
