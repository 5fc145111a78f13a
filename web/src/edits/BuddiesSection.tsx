// The "Buddies" section of a dive's page and its editor: names kept in the log, each change normalized first
// (a rule break is shown, not made), saved through the form frame with the dive's buddies as its image.

import { type FormEvent, useState } from "react";
import { libraryApi } from "../library/api";
import type { Buddy } from "../library/model/types";
import { type FrameTexts, itemTexts, useFormFrame } from "../records/formFrame";
import { FormButtons, FrameMessageView } from "../records/FormParts";
import { buddiesChanged, buddiesImage, buddyIntro, buddyLabel, buddyPill, changeBuddies, isBound, unboundNote, type BuddyChange } from "./buddyRules";
import type { SectionProps } from "./sectionProps";

const texts: FrameTexts = { ...itemTexts, changed: buddiesChanged };

export function BuddiesSection(props: SectionProps) {
  const [editing, setEditing] = useState(false);
  const buddies = props.record.annotations?.buddies ?? [];
  if (editing) return <BuddyEditor {...props} onClose={() => setEditing(false)} />;
  return (
    <section className="dive-buddies">
      <h3>Buddies</h3>
      <button type="button" onClick={() => setEditing(true)} disabled={props.busy}>
        {buddies.length === 0 ? "Add buddies" : "Manage buddies"}
      </button>
      {buddies.length === 0
        ? <p className="muted">No buddies recorded.</p>
        : <ul className="chips">{buddies.map((buddy, index) => <li key={index}>{buddyPill(buddy)}</li>)}</ul>}
    </section>
  );
}

function BuddyEditor(props: SectionProps & { onClose(): void }) {
  const { record, snapshot } = props;
  const [buddies, setBuddies] = useState<Buddy[]>(() => record.annotations?.buddies ?? []);
  const [name, setName] = useState("");
  const [rule, setRule] = useState("");
  const bound = isBound(snapshot);
  const frame = useFormFrame({ ...props, onSaved: (next) => (props.onSaved(next), props.onClose()) },
    (current) => buddiesImage(current, record.id), texts);

  function apply(change: BuddyChange): boolean {
    if (change.error !== undefined) {
      setRule(change.error);
      return false;
    }
    setRule("");
    setBuddies(change.buddies);
    frame.changed();
    return true;
  }

  function addName() {
    if (apply(changeBuddies([...buddies, { kind: "name", name }]))) setName("");
  }

  function submit(event: FormEvent) {
    event.preventDefault();
    void frame.submit((current) => libraryApi.saveDiveBuddies(current, record.id, buddies));
  }

  const full = buddies.length >= 30;
  return (
    <form className="dive-buddies record-form" onSubmit={submit}>
      <h3>Buddies</h3>
      <p className="muted">{buddyIntro}</p>
      <label className="field-label">
        Buddy name
        <input value={name} maxLength={200} onChange={(event) => (setName(event.target.value), frame.changed())}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              if (!full) addName();
            }
          }} />
      </label>
      <button type="button" onClick={addName} disabled={full}>Add name</button>
      {!bound && <p className="muted">{unboundNote}</p>}
      <ul className="buddy-list">
        {buddies.map((buddy, index) => (
          <li key={`${buddy.kind}:${buddy.siteId ?? buddy.name}:${index}`}>
            <span>{buddy.name}</span> <span className="muted">{buddyLabel(buddy, null, false)}</span>
            {buddy.kind === "name" && <button type="button" disabled>Invite</button>}
            <button type="button" onClick={() => apply(changeBuddies(buddies.filter((_, n) => n !== index)))}>Remove</button>
          </li>
        ))}
      </ul>
      {rule && <p className="error" role="alert">{rule}</p>}
      <FrameMessageView frame={frame} />
      <FormButtons frame={frame} submit="Save buddies" onCancel={props.onClose} />
    </form>
  );
}
