// "Edit selected dives": one edit for the whole selection, a review of it with its one-line description,
// then the second submit sends it. Every check runs before anything is sent; a native refusal is shown as it
// comes and the form keeps its choices.

import { type FormEvent, useState } from "react";
import { suggestedTags } from "../library/model/annotations";
import { libraryApi } from "../library/api";
import { diveTimesLine } from "../library/logbook/diveTimes";
import type { DiveRecord } from "../library/model";
import { imageOf, useFormFrame } from "../records/formFrame";
import { FormButtons, FormHeading, FrameMessageView } from "../records/FormParts";
import { type EditDraft, type EditKind, planEdit, type Review } from "./batchRules";
import type { BatchEditProps } from "./screens";

const kindLabels: Record<EditKind, string> = {
  tags: "Tags", trip: "Local trip", gear: "Gear used", combine: "Combine dives", merge: "Merge consecutive logs",
};

const plural = (count: number) => (count === 1 ? "dive" : "dives");

/** "#12 · Reef · 2024-05-01 10:00:00 → 2024-05-01 10:50:00 · UTC+02:00", with the end's basis when it is the runtime. */
function diveLine(record: DiveRecord): string {
  return `#${record.sidecar.dive.number ?? "—"} · ${record.sidecar.title} · ${diveTimesLine(record)}`;
}

function submitLabel(review: Review | null, draft: EditDraft, count: number): string {
  if (!review) return "Review changes";
  if (draft.kind === "combine") return "Combine dives";
  if (draft.kind === "merge") return "Merge logs";
  return `Apply to ${count} ${plural(count)}`;
}

export function BatchEdit(props: BatchEditProps) {
  const { snapshot, diveIds } = props;
  const count = diveIds.length;
  const [draft, setDraft] = useState<EditDraft>({ kind: "tags", remove: false, tags: [], customTag: "", tripId: "", gearIds: [] });
  const [review, setReview] = useState<Review | null>(null);
  const frame = useFormFrame(props, (current) => imageOf(current.records.filter((record) => diveIds.includes(record.id))));
  const records = snapshot.records.filter((record) => diveIds.includes(record.id));

  function change(next: Partial<EditDraft>) {
    setDraft((current) => ({ ...current, ...next }));
    setReview(null);
    frame.changed();
  }

  function submit(event: FormEvent) {
    event.preventDefault();
    if (!review) {
      try {
        setReview(planEdit(snapshot, diveIds, draft));
      } catch (error) {
        frame.refuse((error as Error).message);
      }
      return;
    }
    void frame.submit((current) => libraryApi.batchEditDives(current, diveIds, draft, review));
  }

  const offered = [...new Set([...suggestedTags, ...records.flatMap((record) => record.annotations?.tags ?? []), ...draft.tags])].sort();
  const kinds: EditKind[] = count >= 2 ? ["tags", "trip", "gear", "combine", "merge"] : ["tags", "trip", "gear"];
  const add = draft.kind === "gear" ? "Link" : "Add";
  const remove = draft.kind === "gear" ? "Unlink" : "Remove";
  return (
    <form className="records record-form batch-edit" onSubmit={submit}>
      <FormHeading eyebrow="Your logbook" title="Edit selected dives"
        intro={`${count} ${plural(count)} selected. Changes apply only to this selection.`} />
      <fieldset>
        <legend>What to edit</legend>
        {kinds.map((kind) => (
          <label key={kind}>
            <input type="radio" name="kind" checked={draft.kind === kind} onChange={() => change({ kind })} /> {kindLabels[kind]}
          </label>
        ))}
      </fieldset>
      {draft.kind !== "combine" && draft.kind !== "merge" && (
        <fieldset>
          <legend>Action</legend>
          <label><input type="radio" name="action" checked={!draft.remove} onChange={() => change({ remove: false })} /> {add}</label>
          <label><input type="radio" name="action" checked={draft.remove} onChange={() => change({ remove: true })} /> {remove}</label>
        </fieldset>
      )}
      {draft.kind === "tags" && (
        <div>
          <div className="chips" role="group" aria-label="Tags">
            {offered.map((tag) => {
              const chosen = draft.tags.includes(tag);
              return (
                <button key={tag} type="button" aria-pressed={chosen}
                  onClick={() => change({ tags: chosen ? draft.tags.filter((kept) => kept !== tag) : [...draft.tags, tag] })}>
                  {chosen ? `✓ ${tag}` : tag}
                </button>
              );
            })}
          </div>
          <label className="field-label">
            Custom tag
            <input value={draft.customTag} maxLength={40} onChange={(event) => change({ customTag: event.target.value })} />
          </label>
          <button type="button" onClick={() => draft.customTag.trim() && change({ tags: [...draft.tags, draft.customTag], customTag: "" })}>
            Add tag
          </button>
          <p className="muted">Other tags are kept. Changes sync automatically when connected.</p>
        </div>
      )}
      {draft.kind === "trip" && (snapshot.trips.length === 0 ? <p className="muted">Create a local trip in Trips first.</p> : (
        <div>
          <label className="field-label">
            Choose a trip
            <select value={draft.tripId} onChange={(event) => change({ tripId: event.target.value })}>
              <option value="">Choose a trip</option>
              {snapshot.trips.map((trip) => <option key={trip.id} value={trip.id}>{trip.name}</option>)}
            </select>
          </label>
          <p className="muted">Other trip memberships are kept. This changes the local trip only; it does not publish or add stories to a cloud trip.</p>
        </div>
      ))}
      {draft.kind === "gear" && (snapshot.gear.length === 0 ? <p className="muted">Add equipment in Gear first.</p> : (
        <div>
          {snapshot.gear.map((item) => (
            <label key={item.id} className="check">
              <input type="checkbox" checked={draft.gearIds.includes(item.id)}
                onChange={(event) => change({ gearIds: event.target.checked ? [...draft.gearIds, item.id] : draft.gearIds.filter((id) => id !== item.id) })} />
              {item.name} <span className="muted">{[item.maker, item.model].filter(Boolean).join(" ")}</span>
            </label>
          ))}
          <p className="muted">Other gear links are kept. Gear assignments are saved on this computer.</p>
        </div>
      ))}
      {draft.kind === "combine" && (
        <p className="muted">
          Combine recordings of the same dive into one log.
          {snapshot.logbook?.origin === "account" && " Combined dives stay on this computer."}
        </p>
      )}
      {draft.kind === "merge" && (
        <p className="muted">
          Join consecutive logs into one dive with a continuous timeline, including surface intervals.
          {snapshot.logbook?.origin === "account" && " Merged dives stay on this computer."}
        </p>
      )}
      <details>
        <summary>View {count} selected {plural(count)}</summary>
        <ul>{records.map((record) => <li key={record.id}>{diveLine(record)}</li>)}</ul>
      </details>
      {review && (
        <section className="batch-review" aria-label="Review changes">
          <h2>Review changes</h2>
          <p>{review.description}</p>
          <p className="muted">This will apply to {count} selected {plural(count)}. All changes are saved together.</p>
          <button type="button" onClick={() => setReview(null)}>Change action</button>
        </section>
      )}
      <FrameMessageView frame={frame} />
      <FormButtons frame={frame} submit={submitLabel(review, draft, count)} onCancel={props.onCancel} />
    </form>
  );
}
