// The dive map of the journal: every located dive of the library, clustered, with the list of the dives
// behind the last clicked marker. It runs on the snapshot alone and sends no commands.

import type L from "leaflet";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { MapDrawing } from "../../map/mapLibrary";
import { MapSurface } from "../../map/MapSurface";
import type { DiveRecord } from "../model";
import { buildIndex } from "./clusters";
import { countLine, locatedDives, selectionHeading } from "./located";
import { selectedDives, selectionLabel, selectionPage } from "./selection";

export interface DiveMapProps {
  records: readonly DiveRecord[];
  onOpenDive(diveId: string): void;
}

export function DiveMap({ records, onOpenDive }: DiveMapProps) {
  const dives = useMemo(() => locatedDives(records), [records]);
  const index = useMemo(() => buildIndex(dives.located), [dives]);
  const [shown, setShown] = useState<{ map: L.Map; drawing: MapDrawing } | null>(null);
  const [selection, setSelection] = useState<string[] | null>(null);
  const [limit, setLimit] = useState(selectionPage);
  const select = useCallback((ids: string[]) => {
    setSelection(ids);
    setLimit(selectionPage);
  }, []);
  const onReady = useCallback((map: L.Map, drawing: MapDrawing) => {
    setShown({ map, drawing });
    return () => setShown(null);
  }, []);
  const latest = useRef(dives);
  latest.current = dives;

  // A new set of records (a write, a logbook switch) brings a new index: the view fits its dives again.
  useEffect(() => {
    if (!shown) return;
    shown.drawing.fitToDives(shown.map, latest.current.located);
    return shown.drawing.drawDives(shown.map, index, select);
  }, [shown, index, select]);

  const showAll = () => {
    setSelection(null);
    if (shown) shown.drawing.fitToDives(shown.map, dives.located);
  };
  const listed = selection ? selectedDives(records, selection) : [];
  return (
    <section className="dive-map">
      <h2>Your dives on the map</h2>
      <p className="muted">{countLine(dives)}</p>
      {dives.located.length === 0 ? (
        <div className="dive-map-empty">
          <p>No dive locations yet</p>
          <p className="muted">Dives with recorded coordinates will appear here.</p>
        </div>
      ) : (
        <>
          <button type="button" onClick={showAll}>Show all dives</button>
          <MapSurface label="Your dive locations" onReady={onReady} />
        </>
      )}
      {selection && (
        <div className="dive-map-selection">
          <h3>{selectionHeading(listed.length)}</h3>
          <button type="button" className="text-button" onClick={() => setSelection(null)}>Close selection</button>
          <ul>
            {listed.slice(0, limit).map((record) => (
              <li key={record.id}>
                <button type="button" onClick={() => onOpenDive(record.id)}>
                  <span>{selectionLabel(record)}</span> <span>Open dive →</span>
                </button>
              </li>
            ))}
          </ul>
          {listed.length > limit && (
            <button type="button" onClick={() => setLimit(limit + selectionPage)}>Show more dives</button>
          )}
        </div>
      )}
      <p className="muted">Only you can see this logbook map. Click a marker to see its dives.</p>
    </section>
  );
}
