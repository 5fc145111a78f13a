// The page of one critter: its identification and notes, the sighting facts, its sighting history with
// the way to each dive and its story, and its removed sightings, which can be reviewed and restored.

import { critterGroupLabels, critterIdentificationLabels, critterSightings, critterSummary } from "../library/inventory";
import { usePreferences } from "../preferences/usePreferences";
import { CritterPicture } from "./Critters";
import { quantityText, removedSightings } from "./critterRules";
import { diveDate, siteName } from "./diveRules";
import type { CritterDetailProps } from "./screens";

export function CritterDetail({ critter, snapshot, onBack, onEdit, onSighting, onEditSighting, onDive, onStory }: CritterDetailProps) {
  usePreferences();
  const { sightings, records, drafts } = snapshot;
  const history = critterSightings(critter.id, sightings, records);
  const summary = critterSummary(critter.id, sightings, records);
  const removed = removedSightings(critter.id, sightings, records);
  const hasDraft = (diveId: string) => drafts.some((draft) => draft.diveId === diveId);

  return (
    <div className="records critter-detail">
      <nav className="breadcrumbs" aria-label="Breadcrumbs">
        <button type="button" className="text-button" onClick={onBack}>Critters</button> / <span>{critter.name}</span>
      </nav>
      <header className="records-heading">
        <div>
          <p className="eyebrow">{critterGroupLabels[critter.group]} · {critterIdentificationLabels[critter.identification]}</p>
          <h1>{critter.name}</h1>
          <p className="muted">{critter.scientificName || "A name to discover"}</p>
        </div>
        <div className="row">
          <button type="button" onClick={onEdit}>Edit critter</button>
          {records.length > 0 && <button type="button" className="primary" onClick={onSighting}>+ Record sighting</button>}
        </div>
      </header>
      <CritterPicture critter={critter} />
      <section>
        <h2>Your notes</h2>
        <p className="record-notes">{critter.notes || "No notes added yet."}</p>
      </section>
      <dl className="records-counts">
        <div><dt>Sightings</dt><dd>{summary.count}</dd></div>
        <div><dt>First seen</dt><dd>{summary.first ? diveDate(summary.first) : "Not yet recorded"}</dd></div>
        <div><dt>Last seen</dt><dd>{summary.last ? diveDate(summary.last) : "On your wish list"}</dd></div>
      </dl>
      <p className="muted">Your identification and notes are personal records. Photos and sightings stay in this private library.</p>
      <section>
        <h2>Sighting history</h2>
        {history.length === 0 ? (
          <p className="empty">
            {records.length === 0
              ? "Import a dive to record your first sighting."
              : "On your wish list. Record a sighting when you meet on a dive."}
          </p>
        ) : (
          <ul className="sighting-history">
            {history.map((entry) => (
              <li key={entry.id}>
                <p>
                  <span>{diveDate(entry.dive)}</span>{" "}
                  <button type="button" className="text-button" onClick={() => onDive(entry.diveId)}>{entry.dive.sidecar.title}</button>{" "}
                  <span className="muted">{siteName(entry.dive) || "Site not recorded"}</span>
                </p>
                <p>{quantityText(entry.quantity)}</p>
                <p className="record-notes">{entry.notes || "No sighting notes yet."}</p>
                <div className="row">
                  <button type="button" onClick={() => onEditSighting(entry.id)}>Edit sighting</button>
                  <button type="button" onClick={() => onStory(entry.diveId)}>
                    {hasDraft(entry.diveId) ? "Continue dive story" : "Create dive story"}
                  </button>
                </div>
              </li>
            ))}
          </ul>
        )}
      </section>
      {removed.length > 0 && (
        <section>
          <h2>Removed sightings ({removed.length})</h2>
          <ul className="sighting-history">
            {removed.map((entry) => (
              <li key={entry.id}>
                <span>{entry.dive.sidecar.title}</span>{" "}
                <button type="button" onClick={() => onEditSighting(entry.id)}>Review and restore</button>
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
