// The count and notes of one sighting, shared by the sighting form and a new critter's first sighting.
// The count is kept as typed; an empty count is unknown, and the sighting check judges anything else.

import { TextArea, TextField } from "./FormParts";

export interface SightingDraft {
  quantity: string;
  notes: string;
}

export const draftOf = (sighting: { quantity: number | null; notes: string }): SightingDraft =>
  ({ quantity: sighting.quantity === null ? "" : String(sighting.quantity), notes: sighting.notes });

export function SightingFields({ value, onChange }: { value: SightingDraft; onChange(value: SightingDraft): void }) {
  return (
    <>
      <TextField label="Number observed (optional)" value={value.quantity} placeholder="Unknown"
        onChange={(quantity) => onChange({ ...value, quantity })} />
      <TextArea label="Sighting notes" value={value.notes} maxLength={5000} placeholder="Behaviour, markings, where it was hiding…"
        onChange={(notes) => onChange({ ...value, notes })} />
    </>
  );
}
