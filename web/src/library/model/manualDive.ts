// Dives entered by hand: the blank record the "add a dive" form starts from, and the test that tells such a
// dive from one with a recorded profile.

import { offsetText } from "./diveTime";
import type { DiveRecord } from "./types";

const pad = (value: number): string => String(value).padStart(2, "0");

/** The moment's local date and time to the minute, with ":00" seconds, as the diver's clock shows it. */
function localMinute(moment: Date): string {
  const year = String(moment.getFullYear()).padStart(4, "0");
  return `${year}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}T${pad(moment.getHours())}:${pad(moment.getMinutes())}:00`;
}

/** A blank hand-entered dive: a new UUID as id, the start at the moment's local minute with the machine's offset. */
export function newManualDive(moment: Date = new Date(), uuid: string = crypto.randomUUID()): DiveRecord {
  const local = localMinute(moment);
  // getTimezoneOffset counts minutes west of UTC; offsets are written east.
  const offset = offsetText(-Math.round(moment.getTimezoneOffset()));
  return {
    id: uuid,
    importKey: `manual:${uuid}`,
    sourceFileName: "Manual entry",
    importedAt: moment.toISOString(),
    sourceStartedAtLocal: local,
    sourceTimestampOffsetKnown: true,
    mediaCount: 0,
    storyStatus: "none",
    profile: null,
    recordings: [],
    sidecar: {
      schemaVersion: 1,
      title: "",
      site: null,
      dive: { startedAt: `${local}${offset}`, mode: "open-circuit", durationSeconds: 1, maxDepthM: 0 },
      cylinders: [],
      gear: [],
      profiles: [],
      provenance: { sourceFormat: "manual" },
    },
  };
}

/** A record of provenance "manual" with neither a profile nor any recordings. */
export function isManualDive(record: DiveRecord): boolean {
  const recordings: unknown = record.recordings;
  return record.sidecar?.provenance?.sourceFormat === "manual" && record.profile == null &&
    (recordings === undefined || (Array.isArray(recordings) && recordings.length === 0));
}
