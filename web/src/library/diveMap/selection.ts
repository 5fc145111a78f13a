// The dives behind the last clicked marker, as the list below the map shows them: newest first, 30 at a time.

import { formatDate } from "../../preferences/dates";
import { type DiveRecord, localDiveDay } from "../model";

export const selectionPage = 30;

/** The selected dives that are still in the library, ordered by start time as text, newest first. */
export function selectedDives(records: readonly DiveRecord[], ids: readonly string[]): DiveRecord[] {
  const wanted = new Set(ids);
  return records.filter((record) => wanted.has(record.id)).sort((a, b) => {
    const left = a.sidecar.dive.startedAt;
    const right = b.sidecar.dive.startedAt;
    return left < right ? 1 : left > right ? -1 : 0;
  });
}

/** A selected dive's button: its title, site name and local date, the missing parts left out. */
export function selectionLabel(record: DiveRecord): string {
  const day = localDiveDay(record);
  return [record.sidecar.title.trim(), record.sidecar.site?.name.trim() ?? "", day ? formatDate(day) : ""].filter(Boolean).join(" · ");
}
