// The start and end line of a dive, on the wall clock of the place it was logged.

import { type DiveRecord, offsetLabel, parseDiveTime, primaryProfile } from "../model";

export interface DiveTimes {
  start: string;
  end: string;
  timeZone: string;
  basis: "profile" | "runtime";
}

const wallClock = (text: string) => text.slice(0, 19).replace("T", " ");

export function diveTimes(record: DiveRecord): DiveTimes {
  const startedAt = record.sidecar.dive.startedAt;
  const profile = primaryProfile(record);
  const basis = profile ? "profile" : "runtime";
  const elapsed = profile ? profile.samples[profile.samples.length - 1]?.[0] ?? 0 : record.sidecar.dive.durationSeconds;
  // The wall clock read as if it were UTC, so adding the elapsed time ignores the stored offset.
  const startMs = Date.parse(`${startedAt.replace(/(Z|[+-]\d{2}:\d{2})$/, "").slice(0, 23)}Z`);
  const end = Number.isFinite(startMs) ? wallClock(new Date(startMs + elapsed * 1000).toISOString()) : "—";
  let timeZone = "Timezone not recorded";
  if (record.sourceTimestampOffsetKnown !== false) {
    try {
      timeZone = offsetLabel(parseDiveTime(startedAt).offset);
    } catch {
      // A start that is no stored dive time names no offset.
    }
  }
  return { start: wallClock(startedAt), end, timeZone, basis };
}

/**
 * The quick view's line in its pieces: start, " → ", end, " · ", time zone, and where the end came from when
 * it is not the profile. The pieces at even places are the ones a line must not break inside.
 */
export function diveTimesPieces(record: DiveRecord): string[] {
  const times = diveTimes(record);
  return [times.start, " → ", times.end, " · ", times.timeZone, ...(times.basis === "runtime" ? [" · ", "end from runtime"] : [])];
}

/** The quick view's line: start → end · time zone, and where the end came from when it is not the profile. */
export function diveTimesLine(record: DiveRecord): string {
  return diveTimesPieces(record).join("");
}
