// The inventory vocabulary and rules outside any screen: the label tables of gear and critters, the normal
// form of the inventory sync payloads (two copies of one item normalise to the same JSON text, which is how
// sync tells them equal), and the critter model. Pure: every failure is thrown with its sentence as message.

import { fail } from "../errors";
import { type DiveRecord, isCalendarDate, isSha256, trimWhiteSpace } from "./model";

export const gearCategoryLabels = {
  regulator: "Regulator",
  bcd: "BCD / wing",
  computer: "Dive computer",
  suit: "Exposure suit",
  cylinder: "Cylinder",
  fins: "Fins",
  mask: "Mask",
  light: "Light",
  camera: "Camera",
  accessory: "Accessory",
  other: "Other",
} as const;

export const gearStatusLabels = { active: "Active", "in-service": "In service", retired: "Retired" } as const;

export const critterGroupLabels = {
  fish: "Fish",
  "shark-ray": "Sharks & rays",
  mollusc: "Molluscs",
  crustacean: "Crustaceans",
  coral: "Corals & anemones",
  echinoderm: "Sea stars & relatives",
  reptile: "Reptiles",
  mammal: "Marine mammals",
  other: "Other / unknown",
} as const;

export const critterIdentificationLabels = {
  unknown: "Needs identification",
  tentative: "Tentative ID",
  confirmed: "Identified by me",
} as const;

export interface GearItem {
  id: string;
  name: string;
  category: keyof typeof gearCategoryLabels;
  maker: string;
  model: string;
  serialNumber: string;
  acquiredOn: string;
  status: keyof typeof gearStatusLabels;
  notes: string;
  photoDataUrl: string | null;
  serviceDueOn: string;
  diveIds: string[];
}

export interface GearService {
  id: string;
  gearId: string;
  performedOn: string;
  provider: string;
  notes: string;
  nextDueOn: string;
}

export interface Critter {
  id: string;
  name: string;
  scientificName: string;
  group: keyof typeof critterGroupLabels;
  identification: keyof typeof critterIdentificationLabels;
  notes: string;
  photoDataUrl: string | null;
}

export interface Sighting {
  id: string;
  critterId: string;
  diveId: string;
  quantity: number | null;
  notes: string;
  removed: boolean;
}

export type InventoryData =
  | { kind: "gear"; item: GearItem; services: GearService[] }
  | { kind: "critter"; item: Critter; sightings: Sighting[] };

export interface InventoryEntry {
  data: InventoryData;
  revision: string;
}

type Fields = Record<string, unknown>;


const identityPattern = /^[A-Za-z0-9][A-Za-z0-9._:-]{0,199}$/;
const photoPattern = /^data:image\/jpeg;base64,[A-Za-z0-9+/=]+$/;
/** Characters of the data URL, the whole photo kept inside the record. */
const maxPhotoLength = 2_097_152;
const maxListLength = 10_000;
const maxQuantity = 1_000_000;

export function checkInventoryIdentity(value: unknown): string {
  return typeof value === "string" && identityPattern.test(value) ? value : fail("Invalid inventory identity.");
}

export function checkInventoryKind(value: unknown): "gear" | "critter" {
  return value === "gear" || value === "critter" ? value : fail("Invalid inventory kind.");
}

// The field rules of the normal form, each returning the value it passed.

/** A non-null, non-array object whose keys are all listed; listed keys may be missing. */
function fields(value: unknown, allowed: readonly string[]): Fields {
  const valid = typeof value === "object" && value !== null && !Array.isArray(value) &&
    Object.keys(value).every((key) => allowed.includes(key));
  return valid ? (value as Fields) : fail("Invalid inventory fields.");
}

function text(value: unknown, max: number, required = false): string {
  const valid = typeof value === "string" && value.length <= max && !(required && trimWhiteSpace(value) === "");
  return valid ? (value as string) : fail("Invalid inventory text.");
}

/** "YYYY-MM-DD" naming a real day from year 0001, or the empty text where none is set. */
function date(value: unknown, required = false): string {
  const written = text(value, 10, required);
  return written === "" || isCalendarDate(written) ? written : fail("Invalid inventory date.");
}

/** A JPEG data URL short enough to keep inside a record; the photo itself is never decoded. */
export const isLocalJpegPhoto = (value: unknown): value is string =>
  typeof value === "string" && value.length <= maxPhotoLength && photoPattern.test(value);

function photo(value: unknown): string | null {
  if (value === null) return null;
  if (typeof value !== "string") return text(value, maxPhotoLength);
  return isLocalJpegPhoto(value) ? value : fail("Choose a JPEG inventory photo under 2 MB.");
}

function choice<T extends object>(value: unknown, table: T): keyof T {
  return typeof value === "string" && Object.hasOwn(table, value) ? (value as keyof T) : fail("Invalid inventory choice.");
}

function list(value: unknown): unknown[] {
  return Array.isArray(value) && value.length <= maxListLength ? value : fail("Too many inventory links or entries.");
}

const byText = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);

/** The items sorted by their key, after refusing any two that share it. */
function unique<T>(items: readonly T[], key: (item: T) => string): T[] {
  const sorted = [...items].sort((a, b) => byText(key(a), key(b)));
  const repeated = sorted.some((item, index) => index > 0 && key(sorted[index - 1]!) === key(item));
  return repeated ? fail("Duplicate inventory identity or dive assignment.") : sorted;
}

// The two payloads, checked in the key order of their normal form.

const gearItemKeys = [
  "id", "name", "category", "maker", "model", "serialNumber", "acquiredOn", "status", "notes", "photoDataUrl",
  "serviceDueOn", "diveIds",
];

function gearItem(value: unknown): GearItem {
  const item = fields(value, gearItemKeys);
  return {
    id: checkInventoryIdentity(item.id),
    name: text(item.name, 1_000, true),
    category: choice(item.category, gearCategoryLabels),
    maker: text(item.maker, 400),
    model: text(item.model, 400),
    serialNumber: text(item.serialNumber, 400),
    acquiredOn: date(item.acquiredOn),
    status: choice(item.status, gearStatusLabels),
    notes: text(item.notes, 20_000),
    photoDataUrl: photo(item.photoDataUrl),
    serviceDueOn: date(item.serviceDueOn),
    diveIds: unique(list(item.diveIds).map(checkInventoryIdentity), (id) => id),
  };
}

function gearService(value: unknown, gearId: string): GearService {
  const entry = fields(value, ["id", "gearId", "performedOn", "provider", "notes", "nextDueOn"]);
  const service: GearService = {
    id: checkInventoryIdentity(entry.id),
    gearId: checkInventoryIdentity(entry.gearId),
    performedOn: date(entry.performedOn, true),
    provider: text(entry.provider, 1_000),
    notes: text(entry.notes, 20_000, true),
    nextDueOn: date(entry.nextDueOn),
  };
  // Dates in this form compare as text.
  const dueTooEarly = service.nextDueOn !== "" && service.nextDueOn < service.performedOn;
  return service.gearId !== gearId || dueTooEarly ? fail("Invalid gear service relation or date.") : service;
}

function critterItem(value: unknown): Critter {
  const item = fields(value, ["id", "name", "scientificName", "group", "identification", "notes", "photoDataUrl"]);
  return {
    id: checkInventoryIdentity(item.id),
    name: text(item.name, 1_000, true),
    scientificName: text(item.scientificName, 1_000),
    group: choice(item.group, critterGroupLabels),
    identification: choice(item.identification, critterIdentificationLabels),
    notes: text(item.notes, 20_000),
    photoDataUrl: photo(item.photoDataUrl),
  };
}

const isQuantity = (value: unknown): value is number | null =>
  value === null || (Number.isInteger(value) && (value as number) >= 1 && (value as number) <= maxQuantity);

function sighting(value: unknown, critterId: string): Sighting {
  const entry = fields(value, ["id", "critterId", "diveId", "quantity", "notes", "removed"]);
  if (!isQuantity(entry.quantity)) fail("Invalid sighting quantity.");
  if (typeof entry.removed !== "boolean") fail("Invalid sighting removal.");
  const checked: Sighting = {
    id: checkInventoryIdentity(entry.id),
    critterId: checkInventoryIdentity(entry.critterId),
    diveId: checkInventoryIdentity(entry.diveId),
    quantity: entry.quantity as number | null,
    notes: text(entry.notes, 20_000),
    removed: entry.removed as boolean,
  };
  return checked.critterId === critterId ? checked : fail("Invalid critter sighting relation.");
}

export function normalizeInventoryData(value: unknown): InventoryData {
  const payload = fields(value, ["kind", "item", "services", "sightings"]);
  if (checkInventoryKind(payload.kind) === "gear") {
    if ("sightings" in payload) fail("Invalid gear fields.");
    const item = gearItem(payload.item);
    const services = list(payload.services).map((entry) => gearService(entry, item.id));
    return { kind: "gear", item, services: unique(services, (service) => service.id) };
  }
  if ("services" in payload) fail("Invalid critter fields.");
  const item = critterItem(payload.item);
  const sightings = unique(list(payload.sightings).map((entry) => sighting(entry, item.id)), (entry) => entry.id);
  // One critter is seen at most once per dive, removed sightings included; the result keeps the id order.
  unique(sightings, (entry) => entry.diveId);
  return { kind: "critter", item, sightings };
}

export function normalizeInventoryEntry(value: unknown): InventoryEntry {
  const entry = fields(value, ["data", "revision"]);
  // The sync engine compares revisions as lower-case SHA-256 text; another spelling would never match.
  if (!isSha256(entry.revision)) fail("Invalid inventory revision.");
  return { data: normalizeInventoryData(entry.data), revision: entry.revision as string };
}

// The critter model: blank records, the checks run before saving and on every snapshot, and derived views.

export function newCritter(): Critter {
  return {
    id: crypto.randomUUID(), name: "", scientificName: "", group: "other", identification: "unknown", notes: "", photoDataUrl: null,
  };
}

export function newSighting(critterId = "", diveId = ""): Sighting {
  return { id: crypto.randomUUID(), critterId, diveId, quantity: null, notes: "", removed: false };
}

/** A record as it arrives, before its check has run: every field may hold anything. */
export type Unchecked<T> = { readonly [K in keyof T]?: unknown };

const filled = (value: unknown): boolean => typeof value === "string" && value !== "";

export function checkCritter(critter: Unchecked<Critter>): void {
  if (!filled(critter.id) || typeof critter.name !== "string" || trimWhiteSpace(critter.name) === "") {
    fail("Give this critter a name or a descriptive label.");
  }
  const group = typeof critter.group === "string" && Object.hasOwn(critterGroupLabels, critter.group);
  const identification = typeof critter.identification === "string" && Object.hasOwn(critterIdentificationLabels, critter.identification);
  if (!group || !identification) fail("Choose a valid group and identification status.");
  if (critter.photoDataUrl !== null && !isLocalJpegPhoto(critter.photoDataUrl)) fail("Choose a local JPEG photo under 2 MB.");
}

export function checkSighting(entry: Unchecked<Sighting>): void {
  if (!filled(entry.id) || !filled(entry.critterId) || !filled(entry.diveId)) fail("Choose a critter and a dive.");
  if (!isQuantity(entry.quantity)) fail("Enter a whole number from 1 to 1,000,000, or leave the count unknown.");
  if (typeof entry.removed !== "boolean" || typeof entry.notes !== "string") fail("Invalid sighting details.");
}

export type SightingWithDive = Sighting & { dive: DiveRecord };

/** The critter's sightings that are not removed, each with its dive, newest dive first; unknown dives left out. */
export function critterSightings(critterId: string, sightings: readonly Sighting[], records: readonly DiveRecord[]): SightingWithDive[] {
  const dives = new Map(records.map((record) => [record.id, record]));
  const instant = (entry: SightingWithDive): number => Date.parse(entry.dive.sidecar.dive.startedAt) || 0;
  return sightings
    .filter((entry) => entry.critterId === critterId && !entry.removed && dives.has(entry.diveId))
    .map((entry) => ({ ...entry, dive: dives.get(entry.diveId)! }))
    .sort((a, b) => instant(b) - instant(a));
}

export interface CritterSummary {
  count: number;
  first?: DiveRecord;
  last?: DiveRecord;
}

export function critterSummary(critterId: string, sightings: readonly Sighting[], records: readonly DiveRecord[]): CritterSummary {
  const seen = critterSightings(critterId, sightings, records);
  const newest = seen[0];
  const oldest = seen[seen.length - 1];
  return { count: seen.length, ...(oldest ? { first: oldest.dive } : {}), ...(newest ? { last: newest.dive } : {}) };
}

export interface CritterStatistics {
  seen: number;
  wanted: number;
  sightings: number;
  dives: number;
}

/** Counts over the sightings that are not removed, whether or not their dives are still in the library. */
export function critterStatistics(critters: readonly Pick<Critter, "id">[], sightings: readonly Sighting[]): CritterStatistics {
  const active = sightings.filter((entry) => !entry.removed);
  const sighted = new Set(active.map((entry) => entry.critterId));
  const seen = critters.filter((critter) => sighted.has(critter.id)).length;
  return { seen, wanted: critters.length - seen, sightings: active.length, dives: new Set(active.map((entry) => entry.diveId)).size };
}
