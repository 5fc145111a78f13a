// The dive page's "Sightings": the dive's sightings that are not removed, with their critters.

import { critterIdentificationLabels } from "../library/inventory";
import type { DiveRecord } from "../library/model";
import type { Snapshot } from "../library/snapshot";
import { CritterPicture } from "./Critters";
import { diveSightings, quantityText } from "./critterRules";

export interface SightingsSectionProps {
  record: DiveRecord;
  snapshot: Snapshot;
  onOpen(critterId: string): void;
  onRecord(): void;
  onCreate(): void;
  onEdit(sightingId: string): void;
}

export function SightingsSection({ record, snapshot, onOpen, onRecord, onCreate, onEdit }: SightingsSectionProps) {
  const entries = diveSightings(record.id, snapshot.sightings, snapshot.critters);
  return (
    <section className="dive-sightings">
      <h2>Sightings</h2>
      {entries.length === 0 ? (
        <p className="muted">No sightings recorded yet. Add a familiar species or give an unknown creature a working name.</p>
      ) : (
        <ul className="sighting-history">
          {entries.map((entry) => (
            <li key={entry.id}>
              <CritterPicture critter={entry.critter} />
              <button type="button" className="text-button" onClick={() => onOpen(entry.critterId)}>{entry.critter.name}</button>{" "}
              <span className="muted">{critterIdentificationLabels[entry.critter.identification]}</span>{" "}
              <span>{quantityText(entry.quantity)}</span>
              {entry.notes && <p className="record-notes">{entry.notes}</p>}
              <button type="button" onClick={() => onEdit(entry.id)}>Edit sighting</button>
            </li>
          ))}
        </ul>
      )}
      <div className="row">
        {snapshot.critters.length > 0 && <button type="button" onClick={onRecord}>Record a sighting</button>}
        <button type="button" onClick={onCreate}>+ Add new critter</button>
      </div>
    </section>
  );
}
