// The "Review your import" screen: what an import would add, update or leave, how the new dives are
// numbered, which entries may be recordings of dives already here, and what equipment and wildlife come
// with them. Nothing is saved until "Import"; the frame holds the plan and does every library call.

import { useState } from "react";
import { failureText } from "../errors";
import type { InventoryPreview } from "../library/importCommit";
import { ImportMatchesSection } from "./ImportMatchesSection";
import { headingLine, summaryStatus, titleAndDate } from "./importPreviewTexts";
import type { ImportDecisions, ImportReviewPlan } from "./importReview";
import { ImportRowsSection } from "./ImportRowsSection";

export interface PreparedImport {
  version: number;
  plan: ImportReviewPlan;
  inventory: InventoryPreview;
  fileName: string;
}

export interface ImportPreviewProps {
  prepared: PreparedImport;
  busy: boolean;
  /** The host's error: a refused commit or refresh. */
  error: string;
  onImport(): void;
  onRefresh(): void;
  /** Rebuilds the plan with these decisions; a refusal rejects with its sentence. */
  onDecisions(decisions: ImportDecisions, includedSkippedKeys: string[]): Promise<void>;
  onCancel(): void;
}

function Figures({ plan }: { plan: ImportReviewPlan }) {
  const figures: [number, string][] = [
    [plan.result.added, "New dives"], [plan.result.updated, "Dives updated"], [plan.result.duplicates, "Unchanged dives"],
    [plan.incoming.skipped, "Incomplete entries skipped"],
  ];
  return (
    <section className="import-figures" aria-label="Import figures">
      <dl>
        {figures.map(([count, name]) => <div key={name}><dt>{name}</dt><dd>{count}</dd></div>)}
      </dl>
      <p className="muted">
        Multiple recordings of the same dive can appear as one log. Existing numbers and edits are kept. Personal numbers from your
        export are retained; automatic numbering applies only to newer dives.
      </p>
    </section>
  );
}

function SkippedSection({ plan, busy, onInclude }: { plan: ImportReviewPlan; busy: boolean; onInclude(): void }) {
  return (
    <section className="import-skipped" aria-label="Skipped entries">
      <h2>Skipped entries · {plan.skippedSources.length}</h2>
      <p>Skipped entries are remembered on this computer for this exact export when you save the import. You can include them in a later review.</p>
      <details>
        <summary>View skipped entries</summary>
        <ul>{plan.skippedSources.map((record, at) => <li key={`${record.id}-${at}`}>{titleAndDate(record)}</li>)}</ul>
      </details>
      <button type="button" disabled={busy} onClick={onInclude}>Include skipped entries</button>
    </section>
  );
}

function InventorySection({ plan, inventory }: { plan: ImportReviewPlan; inventory: InventoryPreview }) {
  const newGear = new Set(inventory.gearIds);
  const newCritters = new Set(inventory.critterIds);
  const { gear, critters } = plan.inventory;
  return (
    <section className="import-inventory" aria-label="Gear and critters">
      <h2>Gear and critters</h2>
      <ul className="import-counts">
        <li>{inventory.gearIds.length} new gear entries</li>
        <li>{inventory.gearAssignments} new dive assignments</li>
      </ul>
      <details>
        <summary>Gear in this export · {gear.length}</summary>
        <ul>
          {gear.map((item) => (
            <li key={item.id}>{item.name} · {newGear.has(item.id) ? "New" : "Existing entry kept"} · {item.diveIds.length} dive links in file</li>
          ))}
        </ul>
      </details>
      <ul className="import-counts">
        <li>{inventory.critterIds.length} new critters</li>
        <li>{inventory.sightings} new sightings</li>
      </ul>
      <details>
        <summary>Critters in this export · {critters.length}</summary>
        <ul>
          {critters.map((critter) => <li key={critter.id}>{critter.name} · {newCritters.has(critter.id) ? "New" : "Existing entry kept"}</li>)}
        </ul>
      </details>
      <p className="muted">
        Existing catalog details, sighting edits and removed assignments are kept.
        {inventory.removedAssignmentsKept > 0 && ` ${inventory.removedAssignmentsKept} previously removed gear assignments will stay removed.`}
      </p>
    </section>
  );
}

export function ImportPreview({ prepared, busy, error, onImport, onRefresh, onDecisions, onCancel }: ImportPreviewProps) {
  const { plan, inventory, fileName } = prepared;
  const [localError, setLocalError] = useState("");
  const incoming = plan.incoming;
  const unresolved = plan.unresolvedMatches.length > 0;
  const savedReview = incoming.computerReviewToken !== undefined;

  const decide = (decisions: ImportDecisions, included: readonly string[] = plan.includedSkipped) => {
    setLocalError("");
    onDecisions(decisions, [...included]).catch((reason: unknown) => setLocalError(failureText(reason)));
  };
  const includeSkipped = () => {
    const decisions = Object.fromEntries(Object.entries(plan.decisions).filter(([, decision]) => decision.action !== "skip"));
    decide(decisions, [...new Set([...plan.includedSkipped, ...plan.skippedSources.map((record) => record.importKey)])]);
  };

  return (
    <div className="import-preview">
      <header>
        <p className="eyebrow">Import dives</p>
        <h1>Review your import</h1>
        <p>{headingLine(fileName, incoming.records.length)}</p>
      </header>
      <Figures plan={plan} />
      {incoming.warnings.length > 0 && (
        <details className="import-notes">
          <summary>Import notes · {incoming.warnings.length}</summary>
          <ul>{incoming.warnings.map((warning) => <li key={warning}>{warning}</li>)}</ul>
        </details>
      )}
      {incoming.skipped > 0 && (
        <p className="notice-box">
          {incoming.skipped} incomplete entries could not be read and will not be saved. Keep your original export if you want to investigate them.
        </p>
      )}
      {plan.matches.length > 0 && <ImportMatchesSection plan={plan} busy={busy} onDecide={(decisions) => decide(decisions)} />}
      <p className="import-summary">{summaryStatus(plan)}</p>
      {plan.skippedSources.length > 0 && <SkippedSection plan={plan} busy={busy} onInclude={includeSkipped} />}
      <ImportRowsSection plan={plan} busy={busy} onSkip={(id) => decide({ ...plan.decisions, [id]: { action: "skip" } })} />
      <InventorySection plan={plan} inventory={inventory} />
      <section className="import-actions" aria-label="Import actions">
        {localError && <div className="error" role="alert">{localError}</div>}
        {error && (
          <div className="error" role="alert">
            {error}
            <button type="button" disabled={busy} onClick={onRefresh}>Refresh preview</button>
          </div>
        )}
        <p className="muted">Import saves to this computer first. Your dives sync automatically when connected.</p>
        {unresolved && (
          <p><a href="#import-matches">Review the possible matches above</a> to enable Import.</p>
        )}
        {savedReview && (
          <p className="muted">
            Your download is saved locally. Reopen it from Import dives after closing the app. Reopening checks your latest logbook and asks
            you to review any choices again.
          </p>
        )}
        <div className="form-actions">
          <button type="button" onClick={onCancel}>{savedReview ? "Close review" : "Cancel"}</button>
          <button type="button" className="primary" disabled={busy || error !== "" || unresolved} onClick={onImport}>
            {busy ? "Saving import…" : "Import"}
          </button>
        </div>
      </section>
    </div>
  );
}
