// The snapshot: the whole active library as the native side answers every load and write, and the check
// it passes before the front end shows any of it. A refused snapshot is never adopted, so the screen keeps
// what it showed; the sentences say the stored data is unchanged, which is true: nothing was written here.

import { fail } from "../errors";
import { checkEquipment, checkService } from "../records/gear";
import { checkTrip, type Trip } from "../records/trips";
import { checkCritter, checkSighting, type Critter, type GearItem, type GearService, type Sighting } from "./inventory";
import { validateStoredRecord } from "./compactSamples";
import { type DiveRecord, hasDiveIdentity, isObject, isSha256, isUuid, trimWhiteSpace } from "./model";

export interface Binding {
  userId: string;
  email: string;
  siteId: string;
  siteName: string;
}

export interface Link {
  localId: string;
  remoteId: string;
}

export interface SyncState {
  binding: Binding | null;
  links: Link[];
}

export const logbookOrigins = ["local", "account", "legacy-site"] as const;

export interface LocalLogbook {
  userId: string;
  id: string;
  name: string;
  origin: (typeof logbookOrigins)[number];
  legacySiteId: string | null;
}

export interface Checkpoint {
  recordId: string;
  revision: string;
  fingerprint: string;
}

/** A private story draft: a title and text blocks. */
export interface StoryDocument {
  title: string;
  blocks: { type: "text"; content: string }[];
}

export interface Draft {
  diveId: string;
  source: StoryDocument;
  updatedAt: string;
}

export interface TripDraft {
  tripId: string;
  source: StoryDocument;
  updatedAt: string;
}

export interface Snapshot {
  sync: SyncState;
  /** Absent in the empty library; null from a library that has no identity yet. */
  logbook?: LocalLogbook | null;
  accountCheckpoints?: Checkpoint[];
  revision: number;
  records: DiveRecord[];
  skippedImportKeys?: string[];
  drafts: Draft[];
  trips: Trip[];
  tripDrafts: TripDraft[];
  gear: GearItem[];
  gearServices: GearService[];
  critters: Critter[];
  sightings: Sighting[];
}

type Entry = Record<string, unknown>;

export const libraryFormatSentence = "The local library format is invalid. Your stored data has not been changed.";
const storyFormatSentence = "The local story format is invalid. Your stored data has not been changed.";

const listKeys = ["records", "drafts", "trips", "tripDrafts", "gear", "gearServices", "critters", "sightings"] as const;

const isFilled = (value: unknown): value is string => typeof value === "string" && value !== "";

/** Whether a check of another module lets the entry through; its own sentence gives way to the step's. */
function passes(check: () => void): boolean {
  try {
    check();
    return true;
  } catch {
    return false;
  }
}

/** Adds the key to the set, or answers false when it is not text or was seen before. */
function firstTime(seen: Set<string>, key: unknown): boolean {
  if (typeof key !== "string" || seen.has(key)) return false;
  seen.add(key);
  return true;
}

/** The step's sentence for the first entry that is not an object or that the rule refuses. */
function everyEntry(entries: readonly unknown[], sentence: string, rule: (entry: Entry) => boolean): void {
  for (const entry of entries) if (!isObject(entry) || !rule(entry)) fail(sentence);
}

const namesAll = (known: Set<string>, ids: unknown): boolean =>
  (ids as unknown[]).every((id) => known.has(id as string));

function checkLogbook(logbook: unknown, binding: unknown): void {
  const sentence = "Invalid local logbook identity.";
  const valid = isObject(logbook) && isUuid(logbook.id) && (logbookOrigins as readonly unknown[]).includes(logbook.origin) &&
    typeof logbook.name === "string" && trimWhiteSpace(logbook.name) !== "";
  if (!valid) fail(sentence);
  const bound = binding != null;
  if (logbook.origin === "local") {
    if (logbook.userId !== "" || logbook.legacySiteId !== null || bound) fail(sentence);
    return;
  }
  if (!isUuid(logbook.userId)) fail(sentence);
  if (bound ? logbook.userId !== (binding as Entry).userId : logbook.origin === "legacy-site") fail(sentence);
  if (logbook.origin === "account" && logbook.legacySiteId !== null) fail(sentence);
}

// Records that passed the record check, by identity. A snapshot rebuilt from a change keeps the very objects of
// the records that did not change, and a record is never edited in place, so each is checked once, however many
// snapshots hold it; the checks that span records run over every snapshot whole.
const checkedRecords = new WeakSet<object>();

/**
 * Checks a record of a snapshot still on its way, so that the whole snapshot's check need not. A record that
 * fails is left for that check, which refuses it in its own order.
 */
export function checkArrivingRecord(record: object): void {
  if (checkedRecords.has(record)) return;
  try {
    validateStoredRecord(record);
    checkedRecords.add(record);
  } catch {
    // validateSnapshot gives the sentence, after the steps that come before it.
  }
}

const isStory = (source: unknown): boolean =>
  isObject(source) && typeof source.title === "string" && Array.isArray(source.blocks) &&
  source.blocks.every((block: unknown) => isObject(block) && block.type === "text" && typeof block.content === "string");

/** Checks a snapshot from the native side, step by step; throws the first failure's sentence, else returns it. */
export function validateSnapshot(value: unknown): Snapshot {
  if (!isObject(value) || !Number.isSafeInteger(value.revision) || listKeys.some((key) => !Array.isArray(value[key]))) {
    fail(libraryFormatSentence);
  }
  const snapshot = value as unknown as Record<(typeof listKeys)[number], unknown[]> & Entry;
  const sync = snapshot.sync;
  if (!isObject(sync) || !Array.isArray(sync.links)) fail("Invalid account sync state.");
  const binding = sync.binding;
  const bound = binding != null;
  if (snapshot.logbook != null) checkLogbook(snapshot.logbook, binding);

  if (snapshot.accountCheckpoints !== undefined) {
    const sentence = "Invalid private logbook checkpoints.";
    if (!Array.isArray(snapshot.accountCheckpoints)) fail(sentence);
    const checkpointIds = new Set<string>();
    everyEntry(snapshot.accountCheckpoints, sentence, (checkpoint) =>
      isFilled(checkpoint.recordId) && firstTime(checkpointIds, checkpoint.recordId) && isUuid(checkpoint.revision) &&
      isSha256(checkpoint.fingerprint));
  }

  const recordIds = new Set<string>();
  for (const record of snapshot.records) {
    if (!isObject(record) || !hasDiveIdentity(record) || !firstTime(recordIds, record.id)) {
      fail("Invalid local dive identity.");
    }
    if (checkedRecords.has(record)) continue;
    validateStoredRecord(record);
    checkedRecords.add(record);
  }

  const linkedLocal = new Set<string>();
  const linkedRemote = new Set<string>();
  everyEntry(sync.links, "Invalid cloud dive links.", (link) =>
    bound && recordIds.has(link.localId as string) && isFilled(link.remoteId) && firstTime(linkedLocal, link.localId) &&
    firstTime(linkedRemote, link.remoteId));

  if (bound) {
    const account = isObject(binding) && isFilled(binding.userId) && isFilled(binding.siteId) && isFilled(binding.siteName);
    if (!account) fail("Invalid library account.");
  }

  const critterIds = new Set<string>();
  everyEntry(snapshot.critters, "Duplicate critter identity.", (critter) =>
    passes(() => checkCritter(critter)) && firstTime(critterIds, critter.id));

  const sightingIds = new Set<string>();
  const sightingPairs = new Set<string>();
  everyEntry(snapshot.sightings, "Invalid sighting membership.", (sighting) =>
    passes(() => checkSighting(sighting)) && firstTime(sightingIds, sighting.id) &&
    firstTime(sightingPairs, JSON.stringify([sighting.critterId, sighting.diveId])) &&
    critterIds.has(sighting.critterId as string) && recordIds.has(sighting.diveId as string));

  const gearIds = new Set<string>();
  everyEntry(snapshot.gear, "Invalid inventory membership.", (item) =>
    passes(() => checkEquipment(item)) && firstTime(gearIds, item.id) && namesAll(recordIds, item.diveIds));

  const serviceIds = new Set<string>();
  everyEntry(snapshot.gearServices, "Invalid service history.", (service) =>
    passes(() => checkService(service)) && gearIds.has(service.gearId as string) && firstTime(serviceIds, service.id));

  const tripIds = new Set<string>();
  everyEntry(snapshot.trips, "Invalid local trip membership.", (trip) =>
    passes(() => checkTrip(trip)) && isFilled(trip.id) && firstTime(tripIds, trip.id) && namesAll(recordIds, trip.diveIds));

  everyEntry(snapshot.drafts, storyFormatSentence, (draft) => recordIds.has(draft.diveId as string) && isStory(draft.source));
  everyEntry(snapshot.tripDrafts, storyFormatSentence, (draft) => tripIds.has(draft.tripId as string) && isStory(draft.source));
  // `skippedImportKeys` is left as it came: the import review only asks whether a key is among them.
  return value as unknown as Snapshot;
}
