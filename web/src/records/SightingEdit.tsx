// The sighting form: records, edits, moves or restores one sighting, and removes a stored one. One sighting
// per critter and dive: another of the same pair is pointed to, and the save is held back.

import { type FormEvent, useState } from "react";
import { libraryApi } from "../library/api";
import { newSighting, type Sighting } from "../library/inventory";
import type { Snapshot } from "../library/snapshot";
import { usePreferences } from "../preferences/usePreferences";
import { otherSighting, otherSightingText, pairTakenSentence, readQuantity } from "./critterRules";
import { diveChoiceText, diveDate, newestFirst, siteName } from "./diveRules";
import { imageOf, useFormFrame } from "./formFrame";
import { FormButtons, FormHeading, FrameMessageView } from "./FormParts";
import type { SightingEditProps } from "./screens";
import { draftOf, SightingFields, type SightingDraft } from "./SightingFields";

export function SightingEdit(props: SightingEditProps) {
  usePreferences();
  const { snapshot } = props;
  const stored = props.sighting;
  const [base] = useState<Sighting>(() => stored ?? newSighting(props.critterId ?? "", props.diveId ?? ""));
  const [pair, setPair] = useState({ critterId: base.critterId, diveId: base.diveId });
  const [draft, setDraft] = useState<SightingDraft>(() => draftOf(base));
  const frame = useFormFrame(props, (current: Snapshot) =>
    imageOf(stored ? current.sightings.find((entry) => entry.id === stored.id) : null));
  const dive = snapshot.records.find((record) => record.id === pair.diveId);
  const other = otherSighting({ id: base.id, ...pair }, snapshot.sightings);
  const title = !stored ? "Record sighting" : stored.removed ? "Restore sighting" : "Edit sighting";

  const choose = (values: Partial<typeof pair>) => (setPair((current) => ({ ...current, ...values })), frame.changed());

  function submit(event: FormEvent) {
    event.preventDefault();
    if (other) return frame.refuse(pairTakenSentence);
    const sighting: Sighting = { ...base, ...pair, quantity: readQuantity(draft.quantity), notes: draft.notes, removed: false };
    void frame.submit((current) => libraryApi.saveSighting(current, sighting));
  }

  const remove = () => void frame.submit((current) => libraryApi.saveSighting(current, { ...stored!, removed: true }));

  return (
    <form className="records record-form" onSubmit={submit}>
      <FormHeading eyebrow="Sighting" title={title} intro="One record per critter per dive. Summarize the encounter and count if known." />
      <label className="field-label">
        Critter
        <select required value={pair.critterId} onChange={(event) => choose({ critterId: event.target.value })}>
          <option value="">Choose a critter…</option>
          {snapshot.critters.map((critter) => <option key={critter.id} value={critter.id}>{critter.name}</option>)}
        </select>
      </label>
      <label className="field-label">
        Dive
        <select required value={pair.diveId} onChange={(event) => choose({ diveId: event.target.value })}>
          <option value="">Choose a dive…</option>
          {newestFirst(snapshot.records).map((record) => <option key={record.id} value={record.id}>{diveChoiceText(record)}</option>)}
        </select>
      </label>
      {dive && <p className="muted">{[siteName(dive), diveDate(dive)].filter(Boolean).join(" · ")}</p>}
      {other && (
        <div className="notice">
          <p>{otherSightingText(other)}</p>
          <button type="button" onClick={() => props.onExisting(other.id)}>Open existing sighting</button>
        </div>
      )}
      <SightingFields value={draft} onChange={(value) => (setDraft(value), frame.changed())} />
      {stored && !stored.removed && (
        <div className="record-form-remove">
          <button type="button" disabled={!frame.canSubmit} onClick={remove}>Remove sighting</button>
          <p className="muted">Moves it to Removed sightings on the critter’s page, where you can restore it.</p>
        </div>
      )}
      <FrameMessageView frame={frame} />
      <FormButtons frame={frame} submit={stored?.removed ? "Restore sighting" : "Save sighting"} onCancel={props.onCancel} />
    </form>
  );
}
