// The front end's checks of an equipment item and of a service entry, run before `save_gear` and
// `add_gear_service` and on every item of a snapshot. Each throws the first broken rule's sentence.

import { fail } from "../errors";
import type { Snapshot } from "../library/snapshot";
import { gearCategoryLabels, type GearItem, type GearService, gearStatusLabels, isLocalJpegPhoto, type Unchecked } from "../library/inventory";
import { isDiveList, isFilled, isNamed, isOptionalDate } from "./checks";

const isKeyOf = (table: object, value: unknown): boolean => typeof value === "string" && Object.hasOwn(table, value);

export function checkEquipment(item: Unchecked<GearItem>): void {
  if (!isFilled(item.id) || !isNamed(item.name)) fail("Give your equipment a name.");
  if (!isKeyOf(gearCategoryLabels, item.category) || !isKeyOf(gearStatusLabels, item.status)) {
    fail("Choose a valid category and status.");
  }
  if (item.photoDataUrl !== null && !isLocalJpegPhoto(item.photoDataUrl)) fail("Choose a local JPEG photo under 2 MB.");
  if (!isOptionalDate(item.acquiredOn) || !isOptionalDate(item.serviceDueOn)) fail("Choose valid calendar dates.");
  if (!isDiveList(item.diveIds)) fail("Choose each dive only once.");
}

export function checkService(service: Unchecked<GearService>): void {
  if (!isFilled(service.id) || !isFilled(service.gearId) || !isNamed(service.notes)) fail("Describe the service work.");
  if (service.performedOn === "" || !isOptionalDate(service.performedOn) || !isOptionalDate(service.nextDueOn)) {
    fail("Choose a valid service date.");
  }
  // Both are calendar dates by now, and dates in this form compare as text.
  if (service.nextDueOn !== "" && (service.nextDueOn as string) < (service.performedOn as string)) {
    fail("The next reminder must be on or after the service date.");
  }
}

/** Whether deleting gear goes through the account: a library of an account logbook, or one bound to a site. */
export function deletesThroughAccount(snapshot: Pick<Snapshot, "logbook" | "sync">): boolean {
  return snapshot.logbook?.origin === "account" || snapshot.sync.binding !== null;
}

/** The inventory deletion request for an item of a library that belongs to a cloud account. */
export function inventoryDeleteRequest(snapshot: Pick<Snapshot, "logbook" | "revision">, id: string): Record<string, unknown> {
  const request = { kind: "inventoryDelete", revision: snapshot.revision, id, applyCloudDeletion: false };
  const logbook = snapshot.logbook;
  if (logbook?.origin !== "account") return request;
  return { kind: "accountInventory", userId: logbook.userId, logbookId: logbook.id, activation: snapshot.revision, request };
}

/** The checks before an item is deleted: it must still exist and have no linked dives. */
export function checkDeletable(snapshot: Pick<Snapshot, "gear">, id: string): void {
  const item = snapshot.gear.find((entry) => entry.id === id);
  if (!item) fail("This equipment no longer exists.");
  if (item.diveIds.length > 0) fail("Only equipment with no linked dives can be deleted.");
}
