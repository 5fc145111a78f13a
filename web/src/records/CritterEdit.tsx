// The critter form, for a new critter or a stored one. A new critter opened from a dive is saved with its
// first sighting of that dive in the same write.

import { type FormEvent, useState } from "react";
import { libraryApi } from "../library/api";
import { type Critter, critterGroupLabels, critterIdentificationLabels, newCritter, newSighting } from "../library/inventory";
import type { Snapshot } from "../library/snapshot";
import { usePreferences } from "../preferences/usePreferences";
import { readQuantity } from "./critterRules";
import { diveDate } from "./diveRules";
import { imageOf, useFormFrame } from "./formFrame";
import { Choice, FormButtons, FormHeading, FrameMessageView, TextArea, TextField } from "./FormParts";
import { PhotoField } from "./PhotoField";
import type { CritterEditProps } from "./screens";
import { SightingFields, type SightingDraft } from "./SightingFields";

export function CritterEdit(props: CritterEditProps) {
  usePreferences();
  const stored = props.critter;
  const [critter, setCritter] = useState<Critter>(() => (stored ? structuredClone(stored) : newCritter()));
  const [first, setFirst] = useState<SightingDraft>({ quantity: "", notes: "" });
  const [sightingId] = useState(() => crypto.randomUUID());
  const dive = stored ? undefined : props.snapshot.records.find((record) => record.id === props.diveId);
  const frame = useFormFrame(props, (snapshot: Snapshot) =>
    imageOf(stored ? snapshot.critters.find((entry) => entry.id === stored.id) : null));
  const change = (values: Partial<Critter>) => {
    setCritter((current) => ({ ...current, ...values }));
    frame.changed();
  };

  function submit(event: FormEvent) {
    event.preventDefault();
    const sighting = dive
      ? { ...newSighting(critter.id, dive.id), id: sightingId, quantity: readQuantity(first.quantity), notes: first.notes }
      : null;
    void frame.submit((snapshot) => libraryApi.saveCritter(snapshot, critter, sighting));
  }

  return (
    <form className="records record-form" onSubmit={submit}>
      <FormHeading eyebrow="Critter details" title={stored ? "Edit critter" : "Add critter"}
        intro="A working name is enough. You can refine the identification later." />
      <TextField label="Common name or working label" value={critter.name} maxLength={200} required
        placeholder="Common name or a name you use" onChange={(name) => change({ name })} />
      <TextField label="Scientific name (optional)" value={critter.scientificName} maxLength={200}
        onChange={(scientificName) => change({ scientificName })} />
      <Choice label="Group" value={critter.group} options={critterGroupLabels} onChange={(group) => change({ group })} />
      <Choice label="Identification" value={critter.identification} options={critterIdentificationLabels}
        onChange={(identification) => change({ identification })} />
      <TextArea label="Private field notes" value={critter.notes} maxLength={5000} onChange={(notes) => change({ notes })} />
      <PhotoField value={critter.photoDataUrl} onChange={(photoDataUrl) => change({ photoDataUrl })} alt={critter.name}
        addLabel="Add your photograph" replaceLabel="Replace photograph" removeLabel="Remove photo" />
      {dive ? (
        <section>
          <h2>First sighting · {diveDate(dive)}</h2>
          <p>{dive.sidecar.title}</p>
          <SightingFields value={first} onChange={(value) => (setFirst(value), frame.changed())} />
        </section>
      ) : (
        !stored && <p className="muted">This critter starts on your wish list. Record a sighting to add it to Seen.</p>
      )}
      <FrameMessageView frame={frame} />
      <FormButtons frame={frame} submit={dive ? "Save critter & sighting" : "Save critter"} onCancel={props.onCancel} />
    </form>
  );
}
