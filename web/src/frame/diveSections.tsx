// The sections the frame hands a dive page from other subsystems: the dive's sightings and gear with the
// forms they open, and its tags read-only until the tag editor is built (the page shows its own read-only
// buddies list while no buddies section is given).

import type { GearItem } from "../library/inventory";
import type { DiveRecord } from "../library/model";
import type { DivePageSections } from "../library/screens";
import type { Snapshot } from "../library/snapshot";
import { GearSection, SightingsSection } from "../records/screens";
import type { Navigate } from "./useFrame";

export function diveSections(record: DiveRecord, snapshot: Snapshot, navigate: Navigate): DivePageSections {
  const fromDive = { diveId: record.id };
  return {
    tags: <ReadOnlyTags tags={record.annotations?.tags ?? []} />,
    sightings: (
      <SightingsSection record={record} snapshot={snapshot} onOpen={(id) => void navigate("CritterDetail", id)}
        onRecord={() => void navigate("SightingEdit", undefined, undefined, fromDive)}
        onCreate={() => void navigate("CritterEdit", undefined, undefined, fromDive)}
        onEdit={(id) => void navigate("SightingEdit", id, undefined, fromDive)} />
    ),
    gearUse: (
      <GearSection record={record} snapshot={snapshot} onOpen={(id) => void navigate("GearDetail", id)}
        onManage={() => void navigate("GearUsage", record.id)}
        onCreate={(seed: Partial<GearItem>) => void navigate("GearEdit", undefined, seed, fromDive)} />
    ),
  };
}

function ReadOnlyTags({ tags }: { tags: readonly string[] }) {
  return (
    <section className="dive-tags">
      <h3>Tags</h3>
      {tags.length === 0 ? <p className="muted">No tags yet.</p> : <ul className="chips">{tags.map((tag) => <li key={tag}>{tag}</li>)}</ul>}
    </section>
  );
}
