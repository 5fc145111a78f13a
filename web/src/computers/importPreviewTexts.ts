// The import review's texts that depend on figures: the heading line, the counts, the names of statuses
// and numberings, and the short lines that name a dive. Dates and depths follow the display preferences.

import type { DiveRecord } from "../library/model";
import { formatMinutesSeconds } from "../library/profile/format";
import { formatDate } from "../preferences/dates";
import { formatWithUnit } from "../preferences/units";
import type { EntryNumbering, EntryStatus, ImportDecision, ImportReviewPlan } from "./importReview";

export const headingLine = (label: string, count: number): string =>
  `${label} · ${count} ${count === 1 ? "entry" : "entries"} · Nothing saved yet.`;

export const statusNames: Record<EntryStatus, string> = { new: "New dive", updated: "Updated dive", unchanged: "Unchanged" };

export const numberingNames: Record<EntryNumbering, string> = {
  kept: "Existing number kept", authored: "From your logbook", assigned: "Next in your logbook", unnumbered: "Left unnumbered",
};

export const diveDate = (record: DiveRecord): string => formatDate(record.sourceStartedAtLocal ?? record.sidecar.dive.startedAt);

/** "{title} · {date}": how a dive is named in groups and lists. */
export const titleAndDate = (record: DiveRecord): string => `${record.sidecar.title} · ${diveDate(record)}`;

/** "{date} · {minutes} min · {depth}" under a row's title. */
export const rowLine = (record: DiveRecord): string =>
  `${diveDate(record)} · ${Math.round(record.sidecar.dive.durationSeconds / 60)} min · ${formatWithUnit(record.sidecar.dive.maxDepthM, "depth")}`;

export const numberText = (record: DiveRecord): string =>
  typeof record.sidecar.dive.number === "number" ? String(record.sidecar.dive.number) : "—";

export function summaryStatus(plan: ImportReviewPlan): string {
  const { added, updated, duplicates } = plan.result;
  return `${added} new · ${updated} updated · ${duplicates} unchanged · ${plan.combined} combined · ${plan.skippedSources.length} entries skipped by choice`;
}

/** The state line of a new dive's group of possible matches. */
export function decisionLine(decision: ImportDecision | undefined, unresolved: boolean, titleOf: (id: string) => string): string {
  if (!decision) return unresolved ? "Choose an action" : "The other entry has been resolved";
  switch (decision.action) {
    case "combine":
      return `Combine into ${titleOf(decision.targetId)}`;
    case "keep":
      return "Keep as a separate log";
    case "skip":
      return "Skip this entry";
  }
}

export const durationText = formatMinutesSeconds;
export const depthText = (metres: number): string => formatWithUnit(metres, "depth");
