// The "Tags" section of a dive's page and its editor. The editor runs in the form frame with the dive's tags
// as the record's image; every change is normalized first, and one that breaks a rule is shown, not made.

import { type FormEvent, useState } from "react";
import { libraryApi } from "../library/api";
import { useFormFrame } from "../records/formFrame";
import { FormButtons, FrameMessageView } from "../records/FormParts";
import { type SectionProps, useReservedSync } from "./sectionProps";
import { changeTags, knownTags, offeredTags, tagCountNote, tagsImage, tagsToSave, toggleTag, type TagChange } from "./tagRules";

export function TagsSection(props: SectionProps) {
  const { record } = props;
  const [editing, setEditing] = useState(false);
  const tags = record.annotations?.tags ?? [];
  if (editing) return <TagEditor {...props} onClose={() => setEditing(false)} />;
  return (
    <section className="dive-tags">
      <h3>Tags</h3>
      <button type="button" onClick={() => setEditing(true)} disabled={props.busy}>{tags.length === 0 ? "Add tags" : "Edit tags"}</button>
      {tags.length === 0 ? <p className="muted">No tags yet.</p> : <ul className="chips">{tags.map((tag) => <li key={tag}>{tag}</li>)}</ul>}
    </section>
  );
}

function TagEditor(props: SectionProps & { onClose(): void }) {
  const { record, snapshot } = props;
  const [chosen, setChosen] = useState<string[]>(() => record.annotations?.tags ?? []);
  const [custom, setCustom] = useState("");
  const [rule, setRule] = useState("");
  const frame = useFormFrame({ ...props, onSaved: (next) => (props.onSaved(next), props.onClose()) },
    (current) => tagsImage(current, record.id));
  useReservedSync(props.reserveSync);

  function apply(change: TagChange): boolean {
    if (change.error !== undefined) {
      setRule(change.error);
      return false;
    }
    setRule("");
    setChosen(change.tags);
    frame.changed();
    return true;
  }

  function addCustom() {
    if (apply(changeTags([...chosen, custom]))) setCustom("");
  }

  function submit(event: FormEvent) {
    event.preventDefault();
    const sending = tagsToSave(chosen, custom);
    if (sending.error !== undefined) {
      setRule(sending.error);
      return;
    }
    void frame.submit((current) => libraryApi.saveDiveTags(current, record.id, sending.tags));
  }

  const completions = `known-tags-${record.id}`;
  return (
    <form className="dive-tags record-form" onSubmit={submit}>
      <h3>Tags</h3>
      <div className="chips" role="group" aria-label="Tags">
        {offeredTags(record, chosen).map((tag) => (
          <button key={tag} type="button" aria-pressed={chosen.includes(tag)} onClick={() => apply(toggleTag(chosen, tag))}>
            {chosen.includes(tag) ? `✓ ${tag}` : tag}
          </button>
        ))}
      </div>
      <label className="field-label">
        Custom tag
        <input value={custom} maxLength={40} placeholder="e.g. cold water" list={completions}
          onChange={(event) => (setCustom(event.target.value), frame.changed())}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              addCustom();
            }
          }} />
      </label>
      <datalist id={completions}>{knownTags(snapshot).map((tag) => <option key={tag} value={tag} />)}</datalist>
      <button type="button" onClick={addCustom}>Add tag</button>
      <p className="muted">{chosen.length}{tagCountNote}</p>
      {rule && <p className="error" role="alert">{rule}</p>}
      <FrameMessageView frame={frame} />
      <FormButtons frame={frame} submit="Save tags" onCancel={props.onClose} />
    </form>
  );
}

