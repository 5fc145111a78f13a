// The library API: the front end's one namespace of library operations. Each runs its checks in order,
// then sends one command with the revision of the snapshot it was given, and hands back only snapshots that
// passed validateSnapshot. Native refusals are sentences and reach the caller unchanged.

import { fail, failureText } from "../errors";
import { invoke, invokeWrite, native, requireNative } from "../invoke";
import { checkDeletable, checkEquipment, checkService, deletesThroughAccount, inventoryDeleteRequest } from "../records/gear";
import { checkTrip, type Trip } from "../records/trips";
import { createManualDive, saveDiveBuddies, saveDiveDetails, saveDiveTags } from "./diveSaves";
import { batchEditDives } from "../edits/batchSend";
import { commitImportPlan, reviewImportInventory } from "./importCommit";
import { deleteLog, reviewLogDeletion } from "./logDeletion";
import { checkCritter, checkSighting, type Critter, type GearItem, type GearService, type Sighting } from "./inventory";
import { trimWhiteSpace, validateRecord } from "./model";
import { type Snapshot, type StoryDocument, validateSnapshot } from "./snapshot";
import { applySyncChange } from "./syncChange";

function emptySnapshot(): Snapshot {
  return {
    sync: { binding: null, links: [] }, revision: 0, records: [], drafts: [], trips: [], tripDrafts: [], gear: [],
    gearServices: [], critters: [], sightings: [],
  };
}

/** The value with every object and array inside it frozen. */
function frozen<T>(value: T): T {
  if (typeof value === "object" && value !== null) {
    Object.values(value).forEach(frozen);
    Object.freeze(value);
  }
  return value;
}

/** The library shown outside the desktop shell: no identity, no checkpoints, no skipped keys. */
const emptyLibrary: Snapshot = frozen(emptySnapshot());

// The revision of the last snapshot adopted by a load, a restore, opening a backup or a logbook switch.
// Cloud requests send it as their scope; writes leave it alone, so background cloud work can tell a
// logbook switch (a new epoch) from the library's own writes.
let held: number | null = null;

/** The held revision, or null before any library was loaded. */
export function heldRevision(): number | null {
  return held;
}

/** Records the revision of a snapshot adopted in place of the library, and returns the snapshot. */
export function holdRevision(snapshot: Snapshot): Snapshot {
  held = snapshot.revision;
  return snapshot;
}

async function loadLibrary(): Promise<Snapshot> {
  if (!native) return emptySnapshot();
  return holdRevision(validateSnapshot(await invoke("load_library")));
}

const draftTitleSentence = "Give your story a title before saving.";

function checkDraftTitle(draft: StoryDocument): void {
  if (typeof draft?.title !== "string" || trimWhiteSpace(draft.title) === "") fail(draftTitleSentence);
}

async function saveDraft(snapshot: Snapshot, diveId: string, draft: StoryDocument): Promise<Snapshot> {
  checkDraftTitle(draft);
  return validateSnapshot(await invokeWrite("saveDraft", "save_draft", { revision: snapshot.revision, diveId, source: draft }));
}

async function saveTripDraft(snapshot: Snapshot, tripId: string, draft: StoryDocument): Promise<Snapshot> {
  checkDraftTitle(draft);
  const args = { revision: snapshot.revision, tripId, source: draft };
  return validateSnapshot(await invokeWrite("saveTripDraft", "save_trip_draft", args));
}

async function saveTrip(snapshot: Snapshot, trip: Trip): Promise<Snapshot> {
  checkTrip(trip);
  return validateSnapshot(await invokeWrite("saveTrip", "save_trip", { revision: snapshot.revision, trip }));
}

async function saveGear(snapshot: Snapshot, item: GearItem): Promise<Snapshot> {
  checkEquipment(item);
  return validateSnapshot(await invokeWrite("saveGear", "save_gear", { revision: snapshot.revision, item }));
}

async function saveGearUsage(snapshot: Snapshot, diveId: string, gearIds: string[]): Promise<Snapshot> {
  const args = { revision: snapshot.revision, diveId, gearIds };
  return validateSnapshot(await invokeWrite("saveGearUsage", "save_gear_usage", args));
}

async function addGearService(snapshot: Snapshot, service: GearService): Promise<Snapshot> {
  checkService(service);
  return validateSnapshot(await invokeWrite("addGearService", "add_gear_service", { revision: snapshot.revision, service }));
}

/** Deletes an item with no linked dives: through the account when the library belongs to one, else here. */
async function deleteGear(snapshot: Snapshot, id: string): Promise<Snapshot> {
  checkDeletable(snapshot, id);
  requireNative("deleteGear");
  if (!deletesThroughAccount(snapshot)) {
    return validateSnapshot(await invokeWrite("deleteGear", "delete_gear", { revision: snapshot.revision, id }));
  }
  const scope = held;
  let answer: unknown;
  try {
    answer = await invoke("account_request", {
      request: inventoryDeleteRequest(snapshot, id), ...(scope === null ? {} : { libraryScope: scope }),
    });
  } catch (reason) {
    throw new Error(failureText(reason)); // an account failure carries its sentence as its message
  }
  return validateSnapshot(answer);
}

async function saveCritter(snapshot: Snapshot, critter: Critter, sighting: Sighting | null): Promise<Snapshot> {
  checkCritter(critter);
  if (sighting !== null) checkSighting(sighting);
  const args = { revision: snapshot.revision, critter, sighting };
  return validateSnapshot(await invokeWrite("saveCritter", "save_critter", args));
}

async function saveSighting(snapshot: Snapshot, sighting: Sighting): Promise<Snapshot> {
  checkSighting(sighting);
  return validateSnapshot(await invokeWrite("saveSighting", "save_sighting", { revision: snapshot.revision, sighting }));
}

export const libraryApi = {
  native,
  emptyLibrary,
  validateRecord,
  validateSnapshot,
  applySyncChange,
  loadLibrary,
  reviewImportInventory,
  commitImportPlan,
  saveDraft,
  saveTrip,
  saveTripDraft,
  saveGear,
  saveGearUsage,
  addGearService,
  deleteGear,
  saveCritter,
  saveSighting,
  saveDiveTags,
  saveDiveBuddies,
  batchEditDives,
  saveDiveDetails,
  createManualDive,
  reviewLogDeletion,
  deleteLog,
} as const;
