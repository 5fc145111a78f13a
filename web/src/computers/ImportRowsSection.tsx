// The review's table of dives and their numbering: a filter by change, 100 rows at a time, and one row's
// details open at a time, comparing the dive before and after the import and with each file entry.

import { useState } from "react";
import { SyncComparison } from "../account/SyncComparison";
import { numberingNames, numberText, rowLine, statusNames } from "./importPreviewTexts";
import type { EntryStatus, ImportReviewPlan } from "./importReview";

const rowsStep = 100;
type Filter = "all" | EntryStatus;
const filters: readonly [Filter, string][] = [["all", "All dives"], ["new", "New"], ["updated", "Updated"], ["unchanged", "Unchanged"]];

export interface ImportRowsSectionProps {
  plan: ImportReviewPlan;
  busy: boolean;
  onSkip(id: string): void;
}

export function ImportRowsSection({ plan, busy, onSkip }: ImportRowsSectionProps) {
  const [filter, setFilter] = useState<Filter>("all");
  const [shown, setShown] = useState(rowsStep);
  const [open, setOpen] = useState<string | null>(null);
  const matched = new Set(plan.matches.flatMap((match) => [match.incoming.id, match.other.id]));
  const listed = filter === "all" ? plan.entries : plan.entries.filter((entry) => entry.status === filter);
  const choose = (next: Filter) => {
    setFilter(next);
    setShown(rowsStep);
  };
  return (
    <section className="import-rows" aria-label="Dives and numbering">
      <h2>Dives and numbering</h2>
      <div className="segmented" role="group" aria-label="Filter import changes">
        {filters.map(([value, label]) => (
          <button key={value} type="button" aria-pressed={filter === value} onClick={() => choose(value)}>{label}</button>
        ))}
      </div>
      {listed.length === 0 ? (
        <p className="muted">No dives in this category.</p>
      ) : (
        <table>
          <thead>
            <tr><th scope="col">Dive / date</th><th scope="col">Change</th><th scope="col">Logbook number</th><th scope="col">File entries</th></tr>
          </thead>
          <tbody>
            {listed.slice(0, shown).map((entry) => {
              const { record } = entry;
              const isOpen = open === record.id;
              return [
                <tr key={record.id}>
                  <td>
                    <strong>{record.sidecar.title}</strong>
                    <div className="muted">{rowLine(record)}</div>
                    <button type="button" className="text-button" aria-expanded={isOpen} onClick={() => setOpen(isOpen ? null : record.id)}>
                      {isOpen ? "Close details" : "Compare import details"}
                    </button>
                  </td>
                  <td>{[statusNames[entry.status], ...entry.changes].join(" · ")}</td>
                  <td>{numberText(record)}<div className="muted">{numberingNames[entry.numbering]}</div></td>
                  <td>
                    {entry.sources.length}
                    {entry.status === "new" && !matched.has(record.id) && (
                      <button type="button" className="text-button" disabled={busy} onClick={() => onSkip(record.id)}>Skip this entry</button>
                    )}
                  </td>
                </tr>,
                isOpen && (
                  <tr key={`${record.id}-details`} className="import-row-details">
                    <td colSpan={4}>
                      {entry.status === "updated" && entry.before && (
                        <SyncComparison left={entry.before} right={record} labels={["Before import", "After import"]} />
                      )}
                      {entry.sources.map((source, at) => (
                        <SyncComparison key={`${source.id}-${at}`} left={source} right={record} labels={["In the file", "After import"]} />
                      ))}
                    </td>
                  </tr>
                ),
              ];
            })}
          </tbody>
        </table>
      )}
      {listed.length > shown && (
        <button type="button" onClick={() => setShown(shown + rowsStep)}>Show more dives ({listed.length - shown} remaining)</button>
      )}
    </section>
  );
}
