// The critter list: the catalogue counts, the tabs, search and group filters, and one card per critter.

import { useState } from "react";
import { type Critter, critterGroupLabels, critterIdentificationLabels, critterStatistics, critterSummary } from "../library/inventory";
import { usePreferences } from "../preferences/usePreferences";
import { diveDate } from "./diveRules";
import { Count } from "./Gear";
import { Choice } from "./FormParts";
import { type CritterFilter, critterTabs, defaultCritterFilter, filterCritters, sightingsText } from "./critterRules";
import type { CrittersProps } from "./screens";

const groupChoices = { all: "All groups", ...critterGroupLabels } as const;

/** The critter's photograph, or the drawn placeholder of its group. */
export function CritterPicture({ critter }: { critter: Critter }) {
  if (critter.photoDataUrl) return <img className="critter-photo" src={critter.photoDataUrl} alt={critter.name} />;
  return (
    <div className={`critter-photo critter-placeholder group-${critter.group}`}>
      <span>A photograph to come</span>
    </div>
  );
}

export function Critters({ snapshot, onOpen, onCreate, onSighting }: CrittersProps) {
  usePreferences();
  const [filter, setFilter] = useState<CritterFilter>(defaultCritterFilter);
  const { critters, sightings, records } = snapshot;
  const counts = critterStatistics(critters, sightings);
  const cards = filterCritters(critters, sightings, filter);
  const set = (change: Partial<CritterFilter>) => setFilter((current) => ({ ...current, ...change }));

  return (
    <div className="records critter-list">
      <header className="records-heading">
        <div>
          <h1>Your critters</h1>
          <p className="muted">Keep track of what you’ve seen and what’s on your wish list.</p>
        </div>
        <div className="row">
          {critters.length > 0 && records.length > 0 && (
            <button type="button" onClick={onSighting}>Record a sighting</button>
          )}
          <button type="button" className="primary" onClick={onCreate}>+ Add critter</button>
        </div>
      </header>
      {critters.length === 0 ? (
        <div className="empty">
          <h2>No critters added yet</h2>
          <p>
            Add a favourite species or give an unfamiliar creature a working name. Record a sighting on a dive, or keep it
            on your wish list until you see it.
          </p>
          <button type="button" className="text-button" onClick={onCreate}>Add your first critter →</button>
        </div>
      ) : (
        <>
          <dl className="records-counts">
            <Count label="Critters seen" value={counts.seen} />
            <Count label="On your wish list" value={counts.wanted} />
            <Count label="Sightings recorded" value={counts.sightings} />
            <Count label="Dives with sightings" value={counts.dives} />
          </dl>
          <div className="records-tabs" role="tablist">
            {(Object.keys(critterTabs) as CritterFilter["tab"][]).map((tab) => (
              <button key={tab} type="button" role="tab" aria-selected={filter.tab === tab}
                className={filter.tab === tab ? "active" : ""} onClick={() => set({ tab })}>
                {critterTabs[tab]}
              </button>
            ))}
          </div>
          <div className="records-filters">
            <label className="field-label">
              Search critters
              <input type="search" value={filter.search} placeholder="Common or scientific name…"
                onChange={(event) => set({ search: event.target.value })} />
            </label>
            <Choice label="Group" value={filter.group} options={groupChoices} onChange={(group) => set({ group })} />
          </div>
          {cards.length === 0 ? (
            <p className="empty">No critters match these filters.</p>
          ) : (
            <ul className="records-cards">
              {cards.map((critter) => {
                const summary = critterSummary(critter.id, sightings, records);
                return (
                  <li key={critter.id} className="critter-card">
                    <CritterPicture critter={critter} />
                    <p className="eyebrow">{critterGroupLabels[critter.group]}</p>
                    <h2>{critter.name}</h2>
                    <p className="muted">{critter.scientificName || critterIdentificationLabels[critter.identification]}</p>
                    <p className="critter-count">{summary.count > 0 ? sightingsText(summary.count) : "On your wish list"}</p>
                    {summary.last && <p className="muted">Last seen {diveDate(summary.last)}</p>}
                    <button type="button" className="text-button" onClick={() => onOpen(critter.id)}>Open →</button>
                  </li>
                );
              })}
            </ul>
          )}
        </>
      )}
    </div>
  );
}
