// The shapes of the dive record, its dive document and its profiles, as the checks return them.
// Optional keys may be absent or, where the tables allow it, JSON null; both are kept as found.

export const diveModes = ["open-circuit", "ccr", "scr", "freedive", "gauge"] as const;
export type DiveMode = (typeof diveModes)[number];

export interface WaterTemperature {
  min: number;
  max: number;
}

export interface DiveFields {
  number?: number | null;
  startedAt: string;
  durationSeconds: number;
  mode: DiveMode;
  maxDepthM: number;
  meanDepthM?: number | null;
  waterTemperatureC?: WaterTemperature | null;
  visibilityM?: number | null;
}

export interface GasMix {
  o2Fraction: number;
  heFraction: number;
}

export interface Cylinder {
  id: string;
  gas: GasMix;
  volumeL?: number | null;
  workingPressureBar?: number | null;
  startPressureBar?: number | null;
  endPressureBar?: number | null;
}

export interface GearEntry {
  kind: string;
  maker?: string | null;
  model?: string | null;
  spec?: string | null;
}

export interface SitePosition {
  lat: number;
  lng: number;
  accuracyM?: number | null;
}

export interface Site {
  name: string;
  region?: string | null;
  position?: SitePosition | null;
  positionSource?: "dive-file" | "photo-gps" | "manual" | null;
  sharePosition: boolean;
}

export interface Conditions {
  status: "unavailable" | "pending" | "ready" | "failed";
  provider?: "open-meteo" | null;
  providerTime?: string | null;
  fetchedAt?: string | null;
  model?: string | null;
  method?: "nearest-hour" | null;
  airTemperatureC?: number | null;
  windSpeedMS?: number | null;
  windDirectionDeg?: number | null;
  cloudCoverPct?: number | null;
  swellHeightM?: number | null;
  attributionUrl?: string | null;
}

export interface Provenance {
  sourceFormat: "uddf-3.2" | "subsurface-xml" | "garmin-fit" | "device-native" | "manual";
  exporter?: { name: string; version?: string | null } | null;
  loggedFrom?: string | null;
  fileSha256?: string | null;
  importedAt?: string | null;
  warnings?: string[];
}

export interface ProfileSummary {
  durationSeconds: number;
  maxDepthM: number;
  meanDepthM: number;
  minTemperatureC?: number | null;
  maxTemperatureC?: number | null;
}

export interface ProfileDescriptor {
  id: string;
  device?: { maker?: string | null; model?: string | null } | null;
  asset: string;
  sampleCount: number;
  channels: string[];
  summary: ProfileSummary;
}

export interface RecordedSummary {
  durationSeconds: number;
  maxDepthM: number;
  meanDepthM?: number | null;
}

export interface SummaryCorrections {
  durationSeconds?: number;
  maxDepthM?: number;
}

/** The dive document (`sidecar`), schema version 1. */
export interface DiveDocument {
  schemaVersion: 1;
  title: string;
  dive: DiveFields;
  site?: Site | null;
  cylinders: Cylinder[];
  gear: GearEntry[];
  profiles: ProfileDescriptor[];
  primaryProfileId?: string | null;
  conditions?: Conditions | null;
  provenance?: Provenance | null;
  presentation?: { sectionOrder: string[] } | null;
  recordedSummary?: RecordedSummary;
  summaryCorrections?: SummaryCorrections;
}

export const eventTypes = ["gas-change", "bookmark", "deco", "alarm", "mode-change", "unknown"] as const;

export interface ProfileEvent {
  atSeconds: number;
  type: (typeof eventTypes)[number];
  cylinderId?: string | null;
  value?: number | boolean | string | null;
}

export type SampleValue = number | null;

export interface ProfileDocument {
  schemaVersion: 1;
  columns: string[];
  samples: SampleValue[][];
  events?: ProfileEvent[];
}

export interface ProfileShape {
  depthArea: number;
  depthVariance: number;
  ascentChanges: number;
  eventCount: number;
}

export interface Recording {
  id: string;
  sourceKey: string;
  source: "file" | "device";
  importedAt: string;
  device?: { id: string; maker: string; model: string };
  profile: ProfileDocument | null;
}

export interface DiveIdentity {
  version: 1;
  startedAt: string;
  sourceStartedAtLocal?: string;
  sourceTimestampOffsetKnown: boolean | null;
  mode: string;
  durationSeconds: number;
  maxDepthM: number;
  number: number | null;
  siteName: string | null;
  profileShape: ProfileShape | null;
}

export interface Buddy {
  kind: "name" | "profile";
  name: string;
  siteId?: string;
  invitationId?: string;
}

export interface Annotations {
  tags: string[];
  buddies: Buddy[];
}

export const manualFieldNames = [
  "title", "site", "startedAt", "number", "durationSeconds", "mode", "maxDepthM",
  "meanDepthM", "waterTemperatureC", "visibilityM", "note", "tags", "buddies",
] as const;
export type ManualField = (typeof manualFieldNames)[number];

export interface SyncState {
  siteId?: unknown;
  pageId?: unknown;
  revision?: unknown;
  syncedAt?: unknown;
  dirty?: boolean;
}

export interface DiveRecord {
  id: string;
  importKey: string;
  sourceFileName?: string;
  importedAt?: string;
  importedLogbookNumber?: number;
  sourceStartedAtLocal?: string;
  sourceTimestampOffsetKnown?: boolean;
  explicitGasCylinderIds?: string[];
  sidecar: DiveDocument;
  profile?: ProfileDocument | null;
  recordings?: Recording[];
  primaryRecordingId?: string;
  identityRecordingId?: string;
  sourceIdentity?: DiveIdentity;
  mediaCount?: number;
  storyStatus?: "none" | "draft" | "published";
  annotations?: Annotations;
  note?: string;
  manualFields?: string[];
  sync?: SyncState;
  absorbedRecordIds?: string[];
  trip?: unknown;
  identityResolution?: unknown;
}
