// The equipment, critters and sightings that came with an imported log file name the import's own dives;
// before they are saved, their dive references are re-pointed to the library dives those became.

import { sha256 } from "js-sha256";

export const inventoryAssignmentMessage = "Equipment and wildlife could not be assigned to a dive. Your library has not changed.";

export interface AssignableGear {
  diveIds: string[];
}

export interface AssignableSighting {
  id: string;
  critterId: string;
  diveId: string;
}

export interface AssignableInventory<Gear extends AssignableGear, Critter, Sighting extends AssignableSighting> {
  gear: Gear[];
  critters: Critter[];
  sightings: Sighting[];
}

/**
 * One id per critter and library dive, the same on every import of the file, so each critter has at most one
 * sighting per dive and a second import finds the sighting it made the first time.
 */
export function importedSightingId(critterId: string, diveId: string): string {
  return `uddf-sighting-${sha256(JSON.stringify([critterId, diveId]))}`;
}

export function assignImportedInventory<Gear extends AssignableGear, Critter, Sighting extends AssignableSighting>(
  inventory: AssignableInventory<Gear, Critter, Sighting>, diveMap: ReadonlyMap<string, string>,
): AssignableInventory<Gear, Critter, Sighting> {
  const libraryDive = (diveId: string): string => {
    const mapped = diveMap.get(diveId);
    if (mapped === undefined) throw new Error(inventoryAssignmentMessage);
    return mapped;
  };
  const seen = new Set<string>();
  const sightings: Sighting[] = [];
  for (const sighting of inventory.sightings) {
    const diveId = libraryDive(sighting.diveId);
    const id = importedSightingId(sighting.critterId, diveId);
    if (seen.has(id)) continue;
    seen.add(id);
    sightings.push({ ...sighting, id, diveId });
  }
  const gear = inventory.gear.map((item) => ({ ...item, diveIds: [...new Set(item.diveIds.map(libraryDive))] }));
  return { gear, critters: [...inventory.critters], sightings };
}
