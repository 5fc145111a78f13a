// The equipment and wildlife of a UDDF file: the owner's equipment list becomes gear items, the fauna
// observed on each dive critters and sightings. Ids are digests of where an entry came from, so the same file
// imported again gives the same ids and the library recognises what it already holds.

import { sha256 } from "js-sha256";
import type { Critter, GearItem, Sighting } from "../library/inventory";
import { cutAtCodePoint, type DiveRecord, isCalendarDate } from "../library/model";
import { importedSightingId } from "../library/model/inventoryAssignment";
import type { ImportInventory } from "./importAnswer";
import { element, makerOf, type UddfHeader } from "./uddfHeader";
import { firstUnder, valueOf, type XmlNode } from "./xmlTree";
import { text } from "./xmlValues";

export const duplicateEquipmentMessage = "The UDDF equipment list contains duplicate IDs.";
export const noObservationsWarning = "This UDDF export contains no supported wildlife observations.";

const gearCategories: Record<string, GearItem["category"]> = {
  regulator: "regulator",
  buoyancycontroldevice: "bcd",
  bouyancycontroldevice: "bcd",
  divecomputer: "computer",
  suit: "suit",
  tank: "cylinder",
  fins: "fins",
  mask: "mask",
  light: "light",
  camera: "camera",
  videocamera: "camera",
  boots: "accessory",
  gloves: "accessory",
  knife: "accessory",
  compass: "accessory",
  lead: "accessory",
  watch: "accessory",
  rebreather: "other",
  scooter: "other",
  variouspieces: "other",
};

const critterGroups: Record<string, Critter["group"]> = {
  osteichthyes: "fish",
  chondrichthyes: "shark-ray",
  mollusca: "mollusc",
  crustacea: "crustacean",
  cnidaria: "coral",
  coelenterata: "coral",
  echinodermata: "echinoderm",
  reptilia: "reptile",
  mammalia: "mammal",
};

/** Lower case, runs of white space as one blank, trimmed. */
export const normalised = (value: string): string => value.toLowerCase().replace(/\s+/g, " ").trim();

const idOf = (kind: string, parts: readonly string[]): string => `uddf-${kind}-${sha256(JSON.stringify(parts))}`;

const paragraphs = (...parts: (string | undefined)[]): string => parts.filter((part) => part).join("\n\n");

/** An element's notes: its `para` texts joined by a blank line, or its own text. */
function notesText(notes: XmlNode | undefined): string | undefined {
  if (!notes) return undefined;
  const paras = notes.children.filter((child) => child.name === "para").map((para) => para.text).filter(Boolean);
  return paras.length > 0 ? paras.join("\n\n") : text(notes);
}

/** The record limits the library checks gear by; longer texts are cut rather than failing the whole import. */
const maxNotes = 20_000;
const gearLimits = { name: 1000, maker: 400, model: 400, serialNumber: 400, notes: maxNotes };

function acquiredOn(purchase: XmlNode | undefined): string {
  const date = text(purchase && valueOf(purchase, "datetime"))?.slice(0, 10) ?? "";
  return isCalendarDate(date) && !date.startsWith("0000") ? date : "";
}

function gearItem(node: XmlNode, id: string, category: GearItem["category"]): GearItem {
  const maker = makerOf(node) ?? "";
  const model = text(valueOf(node, "model")) ?? "";
  const purchase = element(node, "purchase");
  const price = purchase && element(purchase, "price");
  const shop = purchase && element(purchase, "shop");
  const suitType = text(valueOf(node, "suittype"));
  const priceText = text(price);
  const currency = text(price && valueOf(price, "currency"));
  const shopName = text(shop && valueOf(shop, "name"));
  const notes = paragraphs(
    notesText(element(node, "notes")),
    suitType && `Suit: ${suitType}`,
    priceText && `Purchase price: ${priceText}${currency ? ` ${currency}` : ""}`,
    shopName && `Purchased from: ${shopName}`,
  );
  const name = text(valueOf(node, "name")) ?? ([maker, model].filter(Boolean).join(" ") || node.name);
  return {
    id,
    name: cutAtCodePoint(name, gearLimits.name),
    category,
    maker: cutAtCodePoint(maker, gearLimits.maker),
    model: cutAtCodePoint(model, gearLimits.model),
    serialNumber: cutAtCodePoint(text(valueOf(node, "serialnumber")) ?? "", gearLimits.serialNumber),
    acquiredOn: acquiredOn(purchase),
    status: "active",
    notes: cutAtCodePoint(notes, gearLimits.notes),
    photoDataUrl: null,
    serviceDueOn: "",
    diveIds: [],
  };
}

interface Observed {
  critterId: string;
  quantity: number | null;
  notes: string;
}

const maxQuantity = 1_000_000;

function quantityOf(abundance: XmlNode | undefined): number | null {
  const raw = abundance?.text ?? "";
  if (!/^\d+$/.test(raw)) return null;
  const n = Number(raw);
  return n >= 1 && n <= maxQuantity ? n : null;
}

export class UddfInventory {
  private enabled = false;
  private scope = "";
  private readonly gear = new Map<string, GearItem>();
  private readonly gearBySource = new Map<string, string>();
  private readonly critters = new Map<string, Critter>();
  /** Per dive entry: the gear ids used and the sightings by critter id. */
  private readonly entries = new Map<number, { gear: string[]; sightings: Map<string, Observed> }>();
  private readonly warnings = new Set<string>();

  /** Reads the owner's equipment; a repeated source id fails the whole import. */
  header(header: UddfHeader): void {
    if (header.root.name.toLowerCase() !== "uddf") return;
    this.enabled = true;
    const generatorName = text(header.generator && valueOf(header.generator, "name"));
    const owner = element(element(header.root, "diver"), "owner");
    this.scope = JSON.stringify([generatorName === undefined ? "UDDF" : normalised(generatorName), owner?.attributes.id ?? ""]);
    for (const item of element(owner, "equipment")?.children ?? []) {
      const category = gearCategories[item.name];
      if (category === undefined) continue;
      const sourceId = item.attributes.id;
      if (!sourceId) {
        this.warnings.add("Equipment without a source ID was skipped.");
        continue;
      }
      if (this.gearBySource.has(sourceId)) throw new Error(duplicateEquipmentMessage);
      const id = idOf("gear", [this.scope, sourceId]);
      this.gearBySource.set(sourceId, id);
      this.gear.set(id, gearItem(item, id, category));
    }
  }

  /** The gear used and the wildlife seen on the dive of entry `entry`. */
  dive(dive: XmlNode, entry: number): void {
    if (!this.enabled) return;
    const after = firstUnder(dive, "informationafterdive");
    const used: string[] = [];
    for (const link of element(after, "equipmentused")?.children ?? []) {
      if (link.name !== "link") continue;
      const gearId = this.gearBySource.get(link.attributes.ref ?? "");
      if (gearId === undefined) {
        this.warnings.add("Some equipment references were missing from the owner's equipment list and were skipped.");
      } else if (!used.includes(gearId)) {
        used.push(gearId);
      }
    }
    const sightings = new Map<string, Observed>();
    const fauna = element(element(after, "observations"), "fauna");
    if (fauna) this.walkFauna(fauna, "other", sightings);
    this.entries.set(entry, { gear: used, sightings });
  }

  private walkFauna(node: XmlNode, group: Critter["group"], sightings: Map<string, Observed>): void {
    for (const child of node.children) {
      if (child.name === "notes") continue;
      if (child.name !== "species") {
        this.walkFauna(child, critterGroups[child.name] ?? group, sightings);
        continue;
      }
      const scientificName = text(valueOf(child, "scientificname"));
      const name = text(valueOf(child, "trivialname")) ?? scientificName;
      if (name === undefined) {
        this.warnings.add("An unnamed wildlife observation was skipped.");
        continue;
      }
      const critterId = idOf("critter", scientificName !== undefined
        ? [this.scope, "scientific", normalised(scientificName)]
        : [this.scope, group, normalised(name)]);
      if (!this.critters.has(critterId)) {
        this.critters.set(critterId, {
          id: critterId, name, scientificName: scientificName ?? "", group, identification: "tentative", notes: "", photoDataUrl: null,
        });
      }
      const abundance = element(child, "abundance");
      const occurrence = text(abundance && valueOf(abundance, "occurrence"));
      const observed: Observed = {
        critterId,
        quantity: quantityOf(abundance),
        notes: paragraphs(notesText(element(child, "notes")), occurrence && `UDDF occurrence: ${occurrence}`),
      };
      const earlier = sightings.get(critterId);
      if (!earlier) {
        sightings.set(critterId, observed);
        continue;
      }
      const sum = earlier.quantity === null || observed.quantity === null ? null : earlier.quantity + observed.quantity;
      earlier.quantity = sum !== null && sum <= maxQuantity ? sum : null;
      earlier.notes = paragraphs(earlier.notes, observed.notes);
    }
  }

  /** The inventory for the records made, and its warnings. */
  finish(records: readonly DiveRecord[]): { inventory: ImportInventory; warnings: string[] } {
    const sightings: Sighting[] = [];
    const seen = new Set<string>();
    for (const record of records) {
      const entry = this.entries.get(Number(record.importKey.slice(record.importKey.lastIndexOf(":") + 1)));
      if (!entry) continue;
      for (const gearId of entry.gear) {
        const item = this.gear.get(gearId)!;
        if (!item.diveIds.includes(record.id)) item.diveIds.push(record.id);
      }
      for (const observed of entry.sightings.values()) {
        seen.add(observed.critterId);
        sightings.push({
          critterId: observed.critterId, quantity: observed.quantity, notes: cutAtCodePoint(observed.notes, maxNotes), removed: false,
          id: importedSightingId(observed.critterId, record.id), diveId: record.id,
        });
      }
    }
    if (this.enabled && sightings.length === 0) this.warnings.add(noObservationsWarning);
    return {
      inventory: {
        gear: [...this.gear.values()],
        critters: [...this.critters.values()].filter((critter) => seen.has(critter.id)),
        sightings,
      },
      warnings: [...this.warnings],
    };
  }
}
