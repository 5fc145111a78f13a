// The content editor of one story working copy: title and text blocks saved on this computer, then synced,
// published, unpublished or deleted on the bound site. A trip copy is edited in the trip form the frame
// opens; here it gets its place on the site (layout, order, media).

import { useEffect, useRef, useState } from "react";
import type { ContentEditorProps } from "./screens";
import { TextBlocks } from "./TextBlocks";
import { TripPublishing } from "./TripPublishing";
import { useFrameBack } from "./useFrameBack";
import {
  copyStatus, deleteLocalStory, deleteSyncedStory, findCopy, newStoryCopy, publishCopy, saveCopy, sentence, syncCopy,
  unpublishCopy, type StoryData, type WorkingCopy,
} from "./workingCopy";

export function ContentEditor({ siteId, seed, onDirty, onBusy, onBack }: ContentEditorProps) {
  const [copy, setCopy] = useState<WorkingCopy | null>(null);
  const [data, setData] = useState<StoryData>({});
  const [dirty, setDirty] = useState(false);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const [deleted, setDeleted] = useState(false);
  const back = useFrameBack(onBack) ?? onBack;
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);

  useEffect(() => {
    if (seed.kind !== "story") return;
    findCopy(siteId, "story", seed.id).then(
      (found) => {
        const opened = found ?? newStoryCopy(siteId, seed.id, seed.originKey ?? null, seed.data);
        setCopy(opened);
        setData(opened.data);
      },
      (error) => setMessage(sentence(error)),
    );
  }, [siteId, seed]);

  const edit = (next: StoryData) => {
    setData(next);
    setDirty(true);
    onDirty(true);
  };
  // One action at a time; the copy shown is replaced only by what the native side answered.
  const act = async (label: string, work: (current: WorkingCopy) => Promise<WorkingCopy | null>) => {
    if (!copy || busy) return;
    setBusy(true);
    onBusy(true);
    setMessage("");
    try {
      let current = copy;
      if (dirty) {
        current = await saveCopy({ ...copy, data });
        setCopy(current);
        setDirty(false);
        onDirty(false);
      }
      const next = await work(current);
      if (!mounted.current) return;
      if (next) {
        setCopy(next);
        setData(next.data);
      }
      setMessage(label);
    } catch (error) {
      if (mounted.current) setMessage(sentence(error));
    } finally {
      if (mounted.current) setBusy(false);
      onBusy(false);
    }
  };

  if (seed.kind === "trip") return <TripPublishing siteId={siteId} tripId={seed.id} onBack={back} />;
  if (!copy) {
    return (
      <section className="content-editor" aria-label="Story editor">
        <button type="button" className="text-button" onClick={back}>← Back</button>
        <h1>Story editor</h1>
        <p role="status">{message || "Opening the story…"}</p>
      </section>
    );
  }
  if (deleted) {
    return (
      <section className="content-editor">
        <p role="status">{message}</p>
        <button type="button" onClick={back}>← Back</button>
      </section>
    );
  }
  const synced = copy.baseRevision !== null;
  const remove = () => act("Story deleted.", async (current) => {
    if (current.baseRevision) await deleteSyncedStory(current, false);
    else await deleteLocalStory(current);
    setDeleted(true);
    return null;
  });
  return (
    <section className="content-editor" aria-label="Story editor">
      <header>
        <button type="button" className="text-button" onClick={back} disabled={busy}>← Back</button>
        <h1>Story editor</h1>
        <p className="content-title">{data.title || "Untitled story"}</p>
        <p className="content-status">{dirty ? "Unsaved changes" : copyStatus(copy)}</p>
      </header>
      <TextBlocks data={data} disabled={busy} onChange={edit} />
      <div className="content-actions">
        <button type="button" disabled={busy || !dirty} onClick={() => void act("Saved on this computer.", async (current) => current)}>
          Save
        </button>
        <button type="button" disabled={busy} onClick={() => void act("Synced.", (current) => syncCopy(siteId, current))}>Sync</button>
        <button type="button" disabled={busy} onClick={() => void act("Published.", (current) => publishCopy(siteId, current))}>
          Publish
        </button>
        {copy.publishedAt && (
          <button type="button" disabled={busy} onClick={() => void act("Unpublished.", (current) => unpublishCopy(siteId, current))}>
            Unpublish
          </button>
        )}
        <button type="button" disabled={busy} onClick={() => void remove()}>{synced ? "Delete story" : "Delete local story"}</button>
      </div>
      {message && <p className="content-message" role="status">{message}</p>}
    </section>
  );
}
