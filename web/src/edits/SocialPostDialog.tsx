// The "Prepare a social post" dialog: it renders the drafts of socialPost.ts, runs the preparation and the
// export of socialPrepare.ts, and keeps the state in local storage after every change. Closing it cancels
// a preparation in progress. Nothing is ever posted from here.

import { useEffect, useMemo, useRef, useState } from "react";
import { invoke } from "../invoke";
import {
  appendToCaption, cutCaption, type Destination, destinations, type Draft, editDraft, type Fit, maxPhotos, movePhoto,
  postFormats, restoreShareState, reuseDraft, setFit, setPosition, shareKey, type ShareState, socialTexts,
  switchDestination, toggleSelected, treatmentOf,
} from "./socialPost";
import { pagePostTools } from "./postPhotoWorker";
import {
  type ExportCommand, exportPrepared, type PhotoSize, type PostTools, type PreparedPhoto, preparePhotos, type SharePhoto,
} from "./socialPrepare";

const defaultTools = pagePostTools();

export interface SocialContext {
  /** On the desktop the site id serves as the user id. */
  siteId: string;
  contextId: string;
  title: string;
  photos: SharePhoto[];
  /** The moment selected on the page, placed first in a new draft. */
  selectedId: string | null;
  publishedUrl?: string | null;
  summary?: string | null;
}

export interface SocialPostDialogProps {
  context: SocialContext;
  onClose(): void;
  tools?: PostTools<PhotoSize>;
  send?: ExportCommand;
  storage?: Pick<Storage, "getItem" | "setItem"> | null;
}

const nativeExport: ExportCommand = (photos, caption) => invoke("export_social_photos", { photos, caption });

function pageStorage(): Pick<Storage, "getItem" | "setItem"> | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function initialIds(context: SocialContext): string[] {
  const ids = context.photos.map((photo) => photo.id);
  const first = context.selectedId;
  return first && ids.includes(first) ? [first, ...ids.filter((id) => id !== first)] : ids;
}

interface Prepared {
  photos: PreparedPhoto[];
  urls: string[];
}

export function SocialPostDialog({ context, onClose, tools = defaultTools, send = nativeExport, storage }: SocialPostDialogProps) {
  const store = storage === undefined ? pageStorage() : storage;
  const key = shareKey(context.siteId, context.siteId, context.contextId);
  const [state, setState] = useState<ShareState>(() => {
    let stored: string | null = null;
    try {
      stored = store?.getItem(key) ?? null;
    } catch {
      stored = null;
    }
    return restoreShareState(stored, initialIds(context), context.title);
  });
  const [prepared, setPrepared] = useState<Prepared | null>(null);
  const [progress, setProgress] = useState("");
  const [message, setMessage] = useState("");
  const [preparing, setPreparing] = useState(false);
  const [exporting, setExporting] = useState(false);
  const working = preparing || exporting;
  const preparation = useRef<AbortController | null>(null);
  const draft = state.drafts[state.destination];
  const names = useMemo(() => new Map(context.photos.map((photo) => [photo.id, photo.name])), [context.photos]);

  useEffect(() => {
    try {
      store?.setItem(key, JSON.stringify(state));
    } catch {
      // A full or refused storage keeps the draft for this opening only.
    }
  }, [store, key, state]);
  useEffect(() => () => preparation.current?.abort(), []);
  useEffect(() => () => prepared?.urls.forEach((url) => URL.revokeObjectURL(url)), [prepared]);

  const clearPrepared = () => {
    preparation.current?.abort();
    preparation.current = null;
    setPreparing(false);
    setPrepared(null);
    setProgress("");
  };
  const edit = (change: (draft: Draft) => Draft) => {
    clearPrepared();
    setMessage("");
    setState((current) => editDraft(current, change));
  };
  const choose = (destination: Destination) => {
    clearPrepared();
    setState((current) => switchDestination(current, destination));
  };
  const append = (text: string) => {
    const result = appendToCaption(draft.caption, text);
    if ("refused" in result) setMessage(result.refused);
    else edit((current) => ({ ...current, caption: result.caption }));
  };

  async function prepare() {
    clearPrepared();
    setMessage("");
    const controller = new AbortController();
    preparation.current = controller;
    setPreparing(true);
    const result = await preparePhotos(context.photos, draft, tools, setProgress, controller.signal);
    if (preparation.current !== controller || "cancelled" in result) return;  // closed or edited meanwhile
    preparation.current = null;
    setPreparing(false);
    setProgress("");
    if ("failure" in result) {
      setMessage(result.failure);
      return;
    }
    setPrepared({ photos: result.prepared, urls: result.prepared.map((photo) => URL.createObjectURL(photo.blob)) });
    setMessage(result.text);
  }
  async function exportFolder() {
    if (!prepared) return;
    setExporting(true);
    const answer = await exportPrepared(prepared.photos, draft.caption, send);
    setExporting(false);
    setMessage(answer.text);
  }
  async function copyCaption() {
    try {
      await navigator.clipboard.writeText(draft.caption);
      setMessage(socialTexts.copied);
    } catch {
      setMessage(socialTexts.copyFailed);
    }
  }
  const close = () => {
    preparation.current?.abort();
    onClose();
  };

  return (
    <div className="social-post-dialog" role="dialog" aria-modal="true" aria-labelledby="social-post-heading"
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          close();
        }
      }}>
      <header>
        <p className="eyebrow">FROM YOUR LIBRARY TO YOUR AUDIENCE</p>
        <h2 id="social-post-heading">Prepare a social post</h2>
        <p>Choose your photos, shape the post, then finish sharing in your favourite app.</p>
        <button type="button" className="text-button" onClick={close}>Close</button>
      </header>
      <fieldset>
        <legend>Destination</legend>
        {destinations.map((destination) => (
          <label key={destination}>
            <input type="radio" name="social-destination" checked={state.destination === destination}
              onChange={() => choose(destination)} /> {destination}
          </label>
        ))}
        {destinations.filter((other) => other !== state.destination && state.customized[other]).map((other) => (
          <button key={other} type="button" onClick={() => (clearPrepared(), setState((current) => reuseDraft(current, other)))}>
            Reuse {other} version
          </button>
        ))}
      </fieldset>
      <fieldset>
        <legend>Format</legend>
        {postFormats.map((format) => (
          <label key={format.key}>
            <input type="radio" name="social-format" checked={draft.format === format.key}
              onChange={() => edit((current) => ({ ...current, format: format.key }))} /> {format.label}
          </label>
        ))}
      </fieldset>
      <fieldset>
        <legend>Photos · {draft.selected.length} of {maxPhotos}</legend>
        <p className="muted">
          Uploaded story photos download automatically when you prepare. Externally linked photos are not included. For private logs, keep the original files or their external drive available.
        </p>
        <ul className="social-photo-choices">
          {context.photos.map((photo) => {
            const chosen = draft.selected.includes(photo.id);
            return (
              <li key={photo.id}>
                <label>
                  <input type="checkbox" checked={chosen} disabled={!chosen && draft.selected.length >= maxPhotos}
                    onChange={() => edit((current) => toggleSelected(current, photo.id))} /> {photo.name}
                </label>
              </li>
            );
          })}
        </ul>
        <ol className="social-photo-order">
          {draft.selected.map((id, index) => {
            const treatment = treatmentOf(draft, id);
            const name = names.get(id) ?? id;
            return (
              <li key={id}>
                <span>{name}</span>
                <button type="button" aria-label={`Move ${name} up`} disabled={index === 0}
                  onClick={() => edit((current) => movePhoto(current, id, -1))}>↑</button>
                <button type="button" aria-label={`Move ${name} down`} disabled={index === draft.selected.length - 1}
                  onClick={() => edit((current) => movePhoto(current, id, 1))}>↓</button>
                <select aria-label={`Crop of ${name}`} value={treatment.fit}
                  onChange={(event) => edit((current) => setFit(current, id, event.target.value as Fit))}>
                  <option value="contain">Fit whole photo</option>
                  <option value="cover">Fill the frame</option>
                </select>
                <label>
                  Horizontal crop position
                  <input type="range" min={0} max={100} value={treatment.x}
                    onChange={(event) => edit((current) => setPosition(current, id, "x", Number(event.target.value)))} />
                </label>
                <label>
                  Vertical crop position
                  <input type="range" min={0} max={100} value={treatment.y}
                    onChange={(event) => edit((current) => setPosition(current, id, "y", Number(event.target.value)))} />
                </label>
              </li>
            );
          })}
        </ol>
      </fieldset>
      <label className="social-caption">
        Caption
        <textarea value={draft.caption} rows={6}
          onChange={(event) => {
            const caption = cutCaption(event.target.value);
            edit((current) => ({ ...current, caption }));
          }} />
      </label>
      <div className="row">
        {context.publishedUrl && <button type="button" onClick={() => append(context.publishedUrl as string)}>Add published address</button>}
        {context.summary && <button type="button" onClick={() => append(context.summary as string)}>Add dive summary</button>}
      </div>
      <div className="row">
        <button type="button" className="primary" disabled={working || draft.selected.length === 0} onClick={() => void prepare()}>
          Prepare photos
        </button>
        <button type="button" disabled={working || !prepared} onClick={() => void exportFolder()}>Export to folder</button>
        <button type="button" onClick={() => void copyCaption()}>Copy caption</button>
      </div>
      <p className="muted">Export numbered JPEGs and caption.txt to a new folder, then upload them in your chosen app.</p>
      {progress && <p role="status">{progress}</p>}
      {message && <p role="status" className="social-post-message">{message}</p>}
      {prepared && (
        <ol className="social-prepared">
          {prepared.photos.map((photo, index) => (
            <li key={photo.name}><img src={prepared.urls[index]} alt={photo.name} /><span>{photo.name}</span></li>
          ))}
        </ol>
      )}
      <p className="muted">Your social drafts are saved on this device for this account.</p>
      <p className="muted">Nothing is posted automatically. Upload the exported photos and paste your caption in the destination app.</p>
    </div>
  );
}
