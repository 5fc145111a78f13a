// The service form: one dated entry of an item's service history, which also sets its next reminder.

import { type FormEvent, useState } from "react";
import { DateField } from "../dateField/DateField";
import { libraryApi } from "../library/api";
import { type GearService as Service, gearStatusLabels } from "../library/inventory";
import type { Snapshot } from "../library/snapshot";
import { localDate } from "../preferences/dates";
import { imageOf, useFormFrame } from "./formFrame";
import { FormButtons, FormHeading, FrameMessageView, TextArea, TextField } from "./FormParts";
import { newService } from "./gearRules";
import type { GearServiceProps } from "./screens";

export function GearService(props: GearServiceProps) {
  const { item } = props;
  const [entry, setEntry] = useState<Service>(() => newService(item, localDate()));
  // The entry changes the item's reminder, so the item is the record that must not have changed meanwhile.
  const frame = useFormFrame(props, (snapshot: Snapshot) => imageOf(snapshot.gear.find((stored) => stored.id === item.id)));
  const change = (values: Partial<Service>) => {
    setEntry((current) => ({ ...current, ...values }));
    frame.changed();
  };

  function submit(event: FormEvent) {
    event.preventDefault();
    void frame.submit((snapshot) => libraryApi.addGearService(snapshot, entry));
  }

  return (
    <form className="records record-form" onSubmit={submit}>
      <FormHeading eyebrow={`Service history · ${item.name}`} title="Record service"
        intro="Keep a dated record of inspections, servicing, or repairs." />
      <DateField label="Service date" required value={entry.performedOn} onChange={(performedOn) => change({ performedOn })} />
      <TextField label="Serviced by" value={entry.provider} maxLength={200} placeholder="Workshop or technician (optional)"
        onChange={(provider) => change({ provider })} />
      <TextArea label="Work performed" value={entry.notes} maxLength={5000} required onChange={(notes) => change({ notes })} />
      <DateField label="Next service reminder" value={entry.nextDueOn}
        onChange={(nextDueOn) => change({ nextDueOn })} />
      <p className="muted">
        This entry updates the item’s reminder. Leave the date blank to clear it. Adding older history keeps the current reminder.
      </p>
      <p className="muted">Equipment status stays {gearStatusLabels[item.status]}. You can change it in Edit equipment.</p>
      <FrameMessageView frame={frame} />
      <FormButtons frame={frame} submit="Save service entry" onCancel={props.onCancel} />
    </form>
  );
}
