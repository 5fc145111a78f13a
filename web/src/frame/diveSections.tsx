// The sections the frame hands a dive page from other subsystems: the dive's tags and buddies with their
// editors, and its sightings and gear with the forms they open.

import { BuddiesSection } from "../edits/BuddiesSection";
import { TagsSection } from "../edits/TagsSection";
import type { GearItem } from "../library/inventory";
import type { DiveRecord } from "../library/model";
import type { DivePageSections } from "../library/screens";
import type { Snapshot } from "../library/snapshot";
import { LogDeletion } from "../publishing/screens";
import { GearSection, SightingsSection } from "../records/screens";
import type { LogbookSync } from "./logbookSync";
import type { CommonScreenProps } from "./screenProps";
import type { Navigate } from "./useFrame";

/** The frame's sync hooks the edit sections use. */
export interface SectionSync {
  logbookSync: LogbookSync;
  reserveSync(): () => void;
}

export function diveSections(
  record: DiveRecord, common: CommonScreenProps, navigate: Navigate, onDeleted: (next: Snapshot) => void, sync: SectionSync,
): DivePageSections {
  const { snapshot } = common;
  const fromDive = { diveId: record.id };
  return {
    deletion: <LogDeletion snapshot={snapshot} diveId={record.id} busy={common.busy} onDeleted={onDeleted} />,
    tags: <TagsSection {...common} record={record} reserveSync={sync.reserveSync} />,
    buddies: <BuddiesSection {...common} record={record} logbookSync={sync.logbookSync} reserveSync={sync.reserveSync} />,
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
