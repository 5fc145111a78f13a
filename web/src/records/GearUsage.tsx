// "Gear on this dive": which items were used on one dive. Retired items stay in the list, since an old
// dive may have used them.

import { type FormEvent, useState } from "react";
import { libraryApi } from "../library/api";
import type { Snapshot } from "../library/snapshot";
import { Checklist } from "./Checklist";
import { imageOf, useFormFrame } from "./formFrame";
import { FormButtons, FormHeading, FrameMessageView } from "./FormParts";
import { makerAndModel, searchGear } from "./gearRules";
import type { GearUsageProps } from "./screens";

/** The ids of the items linked to the dive, sorted. */
export const linkedGearIds = (snapshot: Snapshot, diveId: string): string[] =>
  snapshot.gear.filter((item) => item.diveIds.includes(diveId)).map((item) => item.id).sort();

/** What must not change while the form is open: whether the dive is still there, and its links. */
export const usageImage = (snapshot: Snapshot, diveId: string): string =>
  imageOf({ exists: snapshot.records.some((record) => record.id === diveId), gearIds: linkedGearIds(snapshot, diveId) });

export function GearUsage(props: GearUsageProps) {
  const { dive, snapshot } = props;
  const [chosen, setChosen] = useState(() => linkedGearIds(snapshot, dive.id));
  const [search, setSearch] = useState("");
  const frame = useFormFrame(props, (current) => usageImage(current, dive.id));

  function submit(event: FormEvent) {
    event.preventDefault();
    void frame.submit((current) => libraryApi.saveGearUsage(current, dive.id, chosen));
  }

  return (
    <form className="records record-form" onSubmit={submit}>
      <FormHeading eyebrow={dive.sidecar.title} title="Gear on this dive"
        intro="Changing links updates usage history. The original imported gear descriptions stay with the dive." />
      <p className="muted">{chosen.length} items linked · Retired equipment remains available for historical dives.</p>
      <Checklist search={search} onSearch={setSearch} placeholder="Find equipment…" shown={searchGear(snapshot.gear, search)}
        chosen={chosen} onChosen={(ids) => (setChosen(ids), frame.changed())}
        line={(item) => <span>{item.name} <span className="muted">{makerAndModel(item, "")}</span></span>}
        none="No matching equipment. Hidden selections remain linked." />
      <FrameMessageView frame={frame} />
      <FormButtons frame={frame} submit="Save linked gear" onCancel={props.onCancel} />
    </form>
  );
}
