// The equipment form, for a new item (from its seed) and for a stored one.

import { type FormEvent, useMemo, useState } from "react";
import { DateField } from "../dateField/DateField";
import { libraryApi } from "../library/api";
import { gearCategoryLabels, type GearItem, gearStatusLabels } from "../library/inventory";
import type { Snapshot } from "../library/snapshot";
import { Checklist } from "./Checklist";
import { diveChoiceText, newestFirst, searchDives } from "./diveRules";
import { imageOf, useFormFrame } from "./formFrame";
import { Choice, FormButtons, FormHeading, FrameMessageView, TextArea, TextField } from "./FormParts";
import { newGearItem } from "./gearRules";
import { PhotoField } from "./PhotoField";
import type { GearEditProps } from "./screens";

export function GearEdit(props: GearEditProps) {
  const stored = props.item;
  const [item, setItem] = useState<GearItem>(() => (stored ? structuredClone(stored) : newGearItem(props.seed)));
  const [search, setSearch] = useState("");
  const image = (snapshot: Snapshot) => imageOf(stored ? snapshot.gear.find((entry) => entry.id === stored.id) : null);
  const frame = useFormFrame(props, image);
  const change = (values: Partial<GearItem>) => {
    setItem((current) => ({ ...current, ...values }));
    frame.changed();
  };
  // Ordered once per library, not at every key typed into the form.
  const dives = useMemo(() => newestFirst(props.snapshot.records), [props.snapshot.records]);

  function submit(event: FormEvent) {
    event.preventDefault();
    void frame.submit((snapshot) => libraryApi.saveGear(snapshot, item));
  }

  return (
    <form className="records record-form" onSubmit={submit}>
      <FormHeading eyebrow="Private equipment details" title={stored ? "Edit equipment" : "Add equipment"}
        intro="One record per physical item. Identical models can have their own history." />
      <TextField label="Equipment name" value={item.name} maxLength={200} required placeholder="My cold-water regulator"
        onChange={(name) => change({ name })} />
      <Choice label="Category" value={item.category} options={gearCategoryLabels} onChange={(category) => change({ category })} />
      <Choice label="Status" value={item.status} options={gearStatusLabels} onChange={(status) => change({ status })} />
      <TextField label="Manufacturer" value={item.maker} maxLength={100} onChange={(maker) => change({ maker })} />
      <TextField label="Model" value={item.model} maxLength={100} onChange={(model) => change({ model })} />
      <TextField label="Serial number" value={item.serialNumber} maxLength={100} onChange={(serialNumber) => change({ serialNumber })} />
      <DateField label="Date acquired" value={item.acquiredOn} onChange={(acquiredOn) => change({ acquiredOn })} />
      <DateField label="Next service reminder" value={item.serviceDueOn} onChange={(serviceDueOn) => change({ serviceDueOn })} />
      <p className="muted">Choose your own reminder date. Retiring an item pauses its reminders and keeps its history.</p>
      <PhotoField value={item.photoDataUrl} onChange={(photoDataUrl) => change({ photoDataUrl })} alt={item.name}
        addLabel="Add equipment photo" replaceLabel="Replace equipment photo" removeLabel="Remove photo" />
      <TextArea label="Private notes" value={item.notes} maxLength={5000} onChange={(notes) => change({ notes })} />
      <section>
        <h2>Dive history</h2>
        <p className="muted">{item.diveIds.length} linked · Only linked dives count toward usage.</p>
        <Checklist search={search} onSearch={setSearch} placeholder="Find a dive…" shown={searchDives(dives, search, false)}
          chosen={item.diveIds} onChosen={(diveIds) => change({ diveIds })} line={diveChoiceText}
          none={dives.length === 0 ? "Import dives to start recording how you use this item." : "No matching dives. Hidden selections remain linked."} />
      </section>
      <FrameMessageView frame={frame} />
      <FormButtons frame={frame} submit="Save equipment" onCancel={props.onCancel} />
    </form>
  );
}
