// The review's possible matches: per new dive, the dives it may be another recording of, what agreed, a
// comparison of the two, and the diver's choice to combine, keep separate or skip.

import { useState } from "react";
import { SyncComparison } from "../account/SyncComparison";
import type { DiveRecord } from "../library/model";
import { decisionLine, depthText, durationText, titleAndDate } from "./importPreviewTexts";
import type { ImportMatch } from "./importMatches";
import type { ImportDecision, ImportDecisions, ImportReviewPlan } from "./importReview";

const comparisonsStep = 10;

export interface ImportMatchesSectionProps {
  plan: ImportReviewPlan;
  busy: boolean;
  onDecide(decisions: ImportDecisions): void;
}

interface Group {
  incoming: DiveRecord;
  candidates: ImportMatch[];
}

function groupsOf(matches: readonly ImportMatch[]): Group[] {
  const groups = new Map<string, Group>();
  for (const match of matches) {
    const group = groups.get(match.incoming.id);
    if (group) group.candidates.push(match);
    else groups.set(match.incoming.id, { incoming: match.incoming, candidates: [match] });
  }
  return [...groups.values()];
}

const numberOf = (record: DiveRecord): string => (typeof record.sidecar.dive.number === "number" ? `#${record.sidecar.dive.number}` : "—");

function ProfileNotice({ match }: { match: ImportMatch }) {
  const found = match.profileMatch!;
  return (
    <div className="notice-box">
      <p><strong>Possible same dive · matching underwater profiles</strong></p>
      <p>The underwater depth patterns closely match despite different start times or surface recording. Confirm that these are the same dive before combining.</p>
      {match.otherRecordingId !== undefined && (
        <p>This matches a short recording already kept inside this log. The profile comparison below selects that recording.</p>
      )}
      <p>Compared {durationText(found.overlapSeconds)} underwater · typical depth difference {depthText(found.meanDepthDifferenceM)}.</p>
      <p>
        Time at or near the surface, at the start and end: {durationText(found.incomingSurfaceSeconds)} in this import ·{" "}
        {durationText(found.otherSurfaceSeconds)} in the destination log. Different surface timeouts can explain a longer recording.
      </p>
      <p>Original times and profiles are kept when you combine.</p>
    </div>
  );
}

export function ImportMatchesSection({ plan, busy, onDecide }: ImportMatchesSectionProps) {
  const [shown, setShown] = useState(comparisonsStep);
  const [open, setOpen] = useState<string | null>(null);
  const groups = groupsOf(plan.matches);
  const unresolved = new Set(plan.unresolvedMatches.map((match) => match.incoming.id));
  const titles = new Map(plan.matches.flatMap((match) => [[match.incoming.id, match.incoming.sidecar.title], [match.other.id, match.other.sidecar.title]]));
  const decide = (id: string, decision: ImportDecision | null) => {
    const { [id]: _previous, ...rest } = plan.decisions;
    onDecide(decision ? { ...rest, [id]: decision } : rest);
  };
  return (
    <section className="import-matches" id="import-matches" aria-label="Possible matches">
      <h2>Possible matches · {unresolved.size > 0 ? `${unresolved.size} to review` : "Reviewed"}</h2>
      <p>
        Compare the recordings, then choose what to do. Combine only if they are recordings of the same dive. The destination log
        keeps its number, edits and selected profile; both original recordings are retained.
      </p>
      {groups.slice(0, shown).map(({ incoming, candidates }) => {
        const decision = plan.decisions[incoming.id];
        return (
          <fieldset key={incoming.id} className="match-group" disabled={busy}>
            <legend>{titleAndDate(incoming)}</legend>
            <p className="match-state">{decisionLine(decision, unresolved.has(incoming.id), (id) => titles.get(id) ?? id)}</p>
            {candidates.map((match) => {
              const key = `${incoming.id}\u0000${match.other.id}`;
              const otherDecision = plan.decisions[match.other.id];
              const chosen = decision?.action === "combine" && decision.targetId === match.other.id;
              return (
                <div key={key} className="match-candidate">
                  {match.profileMatch && <ProfileNotice match={match} />}
                  <button type="button" className="text-button" aria-expanded={open === key} onClick={() => setOpen(open === key ? null : key)}>
                    Compare with {match.other.sidecar.title} · {numberOf(match.other)}
                  </button>
                  {open === key && (
                    <SyncComparison left={incoming} right={match.other} labels={["In this import", "Destination log"]} currentDetailsOpen
                      {...(match.otherRecordingId === undefined ? {} : { rightRecordingId: match.otherRecordingId })} />
                  )}
                  <div className="match-actions">
                    <button type="button" aria-pressed={chosen} disabled={busy || (otherDecision !== undefined && otherDecision.action !== "keep")}
                      onClick={() => decide(incoming.id, { action: "combine", targetId: match.other.id })}>
                      Combine into {match.other.sidecar.title}
                    </button>
                  </div>
                </div>
              );
            })}
            <div className="match-actions">
              <button type="button" aria-pressed={decision?.action === "keep"} onClick={() => decide(incoming.id, { action: "keep" })}>Keep separate</button>
              <button type="button" aria-pressed={decision?.action === "skip"} onClick={() => decide(incoming.id, { action: "skip" })}>Skip this entry</button>
              {decision && <button type="button" className="text-button" onClick={() => decide(incoming.id, null)}>Undo decision</button>}
            </div>
          </fieldset>
        );
      })}
      {groups.length > shown && (
        <button type="button" onClick={() => setShown(shown + comparisonsStep)}>
          Show more comparisons ({groups.length - shown} remaining)
        </button>
      )}
    </section>
  );
}
