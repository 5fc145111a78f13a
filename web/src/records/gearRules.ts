// What the equipment pages derive from the snapshot and never store: reminder states, usage, the list's
// counts and filters, service history, and the starting values of new items and service entries.

import { gearCategoryLabels, type GearItem, type GearService } from "../library/inventory";
import type { DiveRecord, GearEntry } from "../library/model";
import { trimWhiteSpace } from "../library/model";
import { dayMilliseconds, divesOf, type DiveUsage } from "./diveRules";

export type ReminderTone = "muted" | "overdue" | "soon" | "scheduled";

export interface ReminderState {
  label: string;
  tone: ReminderTone;
  needsAttention: boolean;
}

const midnightUtc = (date: string): number => Date.parse(`${date}T00:00:00Z`);

/** Whole days from today to the due date, both read as midnight UTC. */
export function daysUntil(due: string, today: string): number {
  return Math.round((midnightUtc(due) - midnightUtc(today)) / dayMilliseconds);
}

export function reminderState(item: Pick<GearItem, "status" | "serviceDueOn">, today: string): ReminderState {
  if (item.status === "retired") return { label: "Reminders paused", tone: "muted", needsAttention: false };
  if (item.serviceDueOn === "") return { label: "No reminder set", tone: "muted", needsAttention: false };
  const days = daysUntil(item.serviceDueOn, today);
  if (days < 0) return { label: "Service overdue", tone: "overdue", needsAttention: true };
  if (days === 0) return { label: "Service due today", tone: "overdue", needsAttention: true };
  if (days <= 30) return { label: `Service in ${days}${days === 1 ? " day" : " days"}`, tone: "soon", needsAttention: true };
  return { label: "Reminder scheduled", tone: "scheduled", needsAttention: false };
}

/** The item's dives, newest first, with their count and total time. */
export function gearUsage(item: Pick<GearItem, "diveIds">, records: readonly DiveRecord[]): DiveUsage {
  return divesOf(item.diveIds, records, "newest");
}

export function newGearItem(seed: Partial<GearItem> | null = null): GearItem {
  return {
    id: crypto.randomUUID(), name: "", category: "other", maker: "", model: "", serialNumber: "", acquiredOn: "",
    status: "active", notes: "", photoDataUrl: null, serviceDueOn: "", diveIds: [], ...seed,
  };
}

const kindCategories: Record<string, GearItem["category"]> = {
  regulator: "regulator", regulators: "regulator",
  bcd: "bcd", wing: "bcd", buoyancycompensator: "bcd",
  computer: "computer", divecomputer: "computer",
  suit: "suit", wetsuit: "suit", drysuit: "suit",
  cylinder: "cylinder", tank: "cylinder",
  fins: "fins", mask: "mask", light: "light", torch: "light", camera: "camera",
};

export function categoryOfKind(kind: string): GearItem["category"] {
  const normal = kind.toLowerCase().replace(/[\s_-]/g, "");
  return Object.hasOwn(kindCategories, normal) ? kindCategories[normal]! : "other";
}

/** The starting values of an item made from a gear description imported with a dive. */
export function itemFromDescription(entry: GearEntry, diveId: string): Partial<GearItem> {
  const maker = entry.maker ?? "";
  const model = entry.model ?? "";
  const name = [maker, model].filter((part) => part !== "").join(" ");
  const spec = entry.spec ?? "";
  return {
    category: categoryOfKind(entry.kind),
    name: name !== "" ? name : entry.kind,
    maker,
    model,
    notes: `Imported type: ${entry.kind}${spec !== "" ? `\n${spec}` : ""}`,
    diveIds: [diveId],
  };
}

/** A new service entry; a reminder that has already passed is not carried into it. */
export function newService(item: Pick<GearItem, "id" | "serviceDueOn">, today: string): GearService {
  return {
    id: crypto.randomUUID(), gearId: item.id, performedOn: today, provider: "", notes: "",
    nextDueOn: item.serviceDueOn !== "" && item.serviceDueOn >= today ? item.serviceDueOn : "",
  };
}

/** The item's service entries, newest date first, ties by descending id. */
export function serviceHistory(gearId: string, services: readonly GearService[]): GearService[] {
  const key = (entry: GearService) => `${entry.performedOn}\u0000${entry.id}`;
  return services.filter((entry) => entry.gearId === gearId).sort((a, b) => (key(a) < key(b) ? 1 : key(a) > key(b) ? -1 : 0));
}

export interface GearCounts {
  active: number;
  inService: number;
  attention: number;
  retired: number;
}

export function gearCounts(items: readonly GearItem[], today: string): GearCounts {
  const count = (keep: (item: GearItem) => boolean) => items.filter(keep).length;
  return {
    active: count((item) => item.status === "active"),
    inService: count((item) => item.status === "in-service"),
    attention: count((item) => reminderState(item, today).needsAttention),
    retired: count((item) => item.status === "retired"),
  };
}

export const gearShowChoices = {
  current: "Current gear",
  reminders: "Service reminders",
  retired: "Retired gear",
  all: "All equipment",
} as const;

export interface GearFilter {
  search: string;
  show: keyof typeof gearShowChoices;
  category: keyof typeof gearCategoryLabels | "all";
}

export const defaultGearFilter: GearFilter = { search: "", show: "current", category: "all" };

/** The items the list keeps, in the snapshot's order. */
export function filterGear(items: readonly GearItem[], filter: GearFilter, today: string): GearItem[] {
  const search = filter.search.toLowerCase();
  const shown: Record<GearFilter["show"], (item: GearItem) => boolean> = {
    current: (item) => item.status !== "retired",
    reminders: (item) => reminderState(item, today).needsAttention,
    retired: (item) => item.status === "retired",
    all: () => true,
  };
  return items.filter((item) =>
    [item.name, item.maker, item.model, item.serialNumber].join(" ").toLowerCase().includes(search) &&
    shown[filter.show](item) && (filter.category === "all" || item.category === filter.category));
}

/** Maker and model joined by " · ", or the given text when neither is set. */
export function makerAndModel(item: Pick<GearItem, "maker" | "model">, none: string): string {
  const parts = [item.maker, item.model].filter((part) => trimWhiteSpace(part) !== "");
  return parts.length > 0 ? parts.join(" · ") : none;
}

/** The gear items kept that match the search over name, maker, model and serial number. */
export function searchGear(items: readonly GearItem[], search: string): GearItem[] {
  return filterGear(items, { search, show: "all", category: "all" }, "");
}
