// The private story draft of a dive or a trip: its title and text blocks, saved into the library.

import { useState } from "react";
import type { Snapshot } from "../library/snapshot";
import type { DraftEditorProps } from "./screens";
import { TextBlocks } from "./TextBlocks";
import { sentence, type StoryData } from "./workingCopy";

function opened(draft: unknown): StoryData {
  const document = draft && typeof draft === "object" && !Array.isArray(draft) ? (draft as StoryData) : {};
  return { title: "", blocks: [], ...document };
}

function DraftEditor(props: DraftEditorProps) {
  const [data, setData] = useState<StoryData>(() => opened(props.draft));
  const [dirty, setDirty] = useState(false);
  const [message, setMessage] = useState("");
  const save = async () => {
    props.onBusy(true);
    setMessage("");
    try {
      const snapshot: Snapshot = await props.onSave(data);
      setDirty(false);
      props.onDirty(false);
      props.onSaved(snapshot);
      setMessage("Draft saved.");
    } catch (error) {
      setMessage(sentence(error));
    } finally {
      props.onBusy(false);
    }
  };
  return (
    <section className="draft-editor" aria-label={`${props.context.label} story draft`}>
      <p className="draft-label">{props.context.label}</p>
      <h1>{props.context.title}</h1>
      {props.context.details && <p>{props.context.details}</p>}
      <TextBlocks data={data} disabled={props.busy} onChange={(next) => (setData(next), setDirty(true), props.onDirty(true))} />
      <div className="content-actions">
        <button type="button" disabled={props.busy || !dirty} onClick={() => void save()}>Save draft</button>
        <button type="button" disabled={props.busy} onClick={() => props.onCloud(data)}>Open as a story</button>
      </div>
      {message && <p role="status">{message}</p>}
    </section>
  );
}

export const Editor = DraftEditor;
export const TripEditor = DraftEditor;
