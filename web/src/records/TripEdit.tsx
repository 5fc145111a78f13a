// The trip form: a local trip's name, dates, notes, cover and dives; opened for dive assignments only it
// shows the notes and dives alone. What a search or the date filter hides stays in the trip.

import { type FormEvent, useMemo, useState } from "react";
import { DateField } from "../dateField/DateField";
import type { CommonScreenProps, CancelProps } from "../frame/screenProps";
import { libraryApi } from "../library/api";
import type { DiveRecord } from "../library/model";
import type { Snapshot } from "../library/snapshot";
import { usePreferences } from "../preferences/usePreferences";
import { Checklist } from "./Checklist";
import { diveDate, diveDepth, diveMinutes, searchDives } from "./diveRules";
import { imageOf, tripTexts, useFormFrame } from "./formFrame";
import { FormButtons, FormHeading, FrameMessageView, TextArea, TextField } from "./FormParts";
import { PhotoField } from "./PhotoField";
import { TripDeletion } from "./TripDeletion";
import { tripDives, withinTripDates } from "./tripRules";
import type { Trip } from "./trips";

export interface TripEditProps extends CommonScreenProps, CancelProps {
  /** The trip as the form starts it: a stored trip, or a new one's starting values. */
  trip: Trip;
  assignmentsOnly?: boolean;
  /** Offers the deletion of a stored trip; the snapshot after it. */
  onDeleted?(snapshot: Snapshot, trip: Trip): void;
}

export function TripEdit(props: TripEditProps) {
  usePreferences();
  const { snapshot, assignmentsOnly = false } = props;
  const [trip, setTrip] = useState<Trip>(() => structuredClone(props.trip));
  const [search, setSearch] = useState("");
  const [withinDates, setWithinDates] = useState(true);
  const stored = snapshot.trips.some((entry) => entry.id === props.trip.id);
  const frame = useFormFrame(props, (current: Snapshot) => imageOf(current.trips.find((entry) => entry.id === props.trip.id)), tripTexts);
  const change = (values: Partial<Trip>) => {
    setTrip((current) => ({ ...current, ...values }));
    frame.changed();
  };

  const datesSet = trip.startsOn !== "" || trip.endsOn !== "";
  // Ordered once per library, not at every key typed into the form.
  const dives = useMemo(
    () => tripDives({ diveIds: snapshot.records.map((record) => record.id) }, snapshot.records).dives, [snapshot.records],
  );
  const shown = searchDives(dives, search, true).filter((record) => !(withinDates && datesSet) || withinTripDates(record, trip));
  const line = (record: DiveRecord) => (
    <span>
      {record.sidecar.title} <span className="muted">
        {diveDate(record)} · {diveDepth(record)} · {diveMinutes(record)}
        {withinTripDates(record, trip) ? "" : " · Outside trip dates"}
      </span>
    </span>
  );

  function submit(event: FormEvent) {
    event.preventDefault();
    void frame.submit((current) => libraryApi.saveTrip(current, trip));
  }

  const heading = assignmentsOnly
    ? <FormHeading eyebrow="Trip details" title="Your dives and notes" intro={`${trip.name} · These notes and assignments stay private.`} />
    : <FormHeading eyebrow="Trip details" title={stored ? "Edit trip" : "New trip"} intro="Add a name, dates, and notes. You can choose dives below." />;

  return (
    <form className="records record-form" onSubmit={submit}>
      {heading}
      {!assignmentsOnly && (
        <>
          <TextField label="Trip name" value={trip.name} maxLength={200} required placeholder="A week in the Red Sea"
            onChange={(name) => change({ name })} />
          <TextField label="Location" value={trip.location} maxLength={200} onChange={(location) => change({ location })} />
          <DateField label="Start date" value={trip.startsOn} onChange={(startsOn) => change({ startsOn })} />
          <DateField label="End date" value={trip.endsOn} onChange={(endsOn) => change({ endsOn })} />
        </>
      )}
      <TextArea label="Private notes" value={trip.description} maxLength={5000} onChange={(description) => change({ description })} />
      {!assignmentsOnly && (
        <div>
          <h2>Cover image</h2>
          <PhotoField value={trip.coverDataUrl} onChange={(coverDataUrl) => change({ coverDataUrl })} alt={trip.name}
            addLabel="Choose a cover" replaceLabel="Replace cover" removeLabel="Remove cover"
            empty={<p className="muted">No cover image selected</p>}
            hint="JPEG, PNG or WebP · automatically resized · saved on this computer" />
        </div>
      )}
      <section>
        <h2>Dives in this trip</h2>
        <p className="muted">{trip.diveIds.length} selected · A dive can belong to more than one trip.</p>
        <Checklist search={search} onSearch={setSearch} placeholder="Find a dive or place…" shown={shown} chosen={trip.diveIds}
          onChosen={(diveIds) => change({ diveIds })} line={line}
          none={dives.length === 0 ? "No dives imported yet. Save the trip now and add dives later." : "No matching dives. Hidden selections remain in the trip."}>
          <label className="records-check">
            <input type="checkbox" checked={withinDates && datesSet} disabled={!datesSet} onChange={(event) => setWithinDates(event.target.checked)} />
            Show dives within the trip dates
          </label>
        </Checklist>
      </section>
      <FrameMessageView frame={frame} />
      <FormButtons frame={frame} submit="Save trip" onCancel={props.onCancel} />
      {stored && !assignmentsOnly && props.onDeleted && (
        <TripDeletion snapshot={snapshot} trip={props.trip} busy={props.busy || frame.saving} onBusy={props.onBusy} onDeleted={props.onDeleted} />
      )}
    </form>
  );
}
