// The moment dialog: one medium's preview and where it lies, linking it at a time of the dive, or removing
// the reference. The preview is made when the dialog opens and let go when it closes.

import { useEffect, useRef, useState } from "react";
import { formatClock } from "../profile/format";
import type { Snapshot } from "../snapshot";
import { openAddress } from "./mediaSources";
import { type Moment, locationText } from "./moments";
import { clampMomentSeconds, initialMomentSeconds, momentTimeHelp, parseMomentTime, wholeSeconds } from "./momentTime";

export interface MomentDialogProps {
  moment: Moment;
  snapshot: Snapshot;
  durationSeconds: number;
  cursorSeconds: number;
  disabled: boolean;
  onLink(seconds: number | null): void;
  onRemove(): void;
  onCheckAgain(): void;
  onClose(): void;
}

interface Preview {
  loading: boolean;
  url: string;
  /** Whether `url` is the medium itself rather than its thumbnail. */
  original: boolean;
}

// An original that cannot be reached now is not asked for: its cached thumbnail is shown instead.
const reachable = (moment: Moment) => moment.media.availability === "stored" || moment.media.availability === "available";

function usePreview(snapshot: Snapshot, moment: Moment): Preview {
  const thumbnail: Preview = { loading: false, url: moment.thumbnail, original: false };
  const [preview, setPreview] = useState<Preview>(reachable(moment) ? { ...thumbnail, loading: true } : thumbnail);
  const opened = useRef(snapshot);
  const { media } = moment;
  useEffect(() => {
    if (!reachable(moment)) return;
    let live = true;
    let release = () => {};
    openAddress(opened.current, media).then(
      (address) => {
        if (!address) return live && setPreview({ loading: false, url: moment.thumbnail, original: false });
        if (!live) return address.release();
        release = address.release;
        setPreview({ loading: false, url: address.url, original: true });
      },
      () => live && setPreview({ loading: false, url: moment.thumbnail, original: false }),
    );
    return () => {
      live = false;
      release();
      setPreview({ loading: false, url: "", original: false });
    };
  }, [moment.id, media.availability, media.source?.path, moment.thumbnail]);
  return preview;
}

export function MomentDialog({ moment, snapshot, durationSeconds, cursorSeconds, disabled, ...actions }: MomentDialogProps) {
  const [seconds, setSeconds] = useState(() => initialMomentSeconds(moment.seconds, cursorSeconds, durationSeconds));
  const [entry, setEntry] = useState(() => formatClock(seconds));
  const [removing, setRemoving] = useState(false);
  const [unplayable, setUnplayable] = useState(false);
  const preview = usePreview(snapshot, moment);
  const last = wholeSeconds(durationSeconds);
  const invalid = parseMomentTime(entry, durationSeconds) === null;
  const move = (next: number) => {
    const kept = clampMomentSeconds(next, durationSeconds);
    setSeconds(kept);
    setEntry(formatClock(kept));
  };
  const type = (text: string) => {
    setEntry(text);
    const parsed = parseMomentTime(text, durationSeconds);
    if (parsed !== null) setSeconds(parsed);
  };
  const media = moment.media;
  return (
    <div className="moment-dialog" role="dialog" aria-modal="true" aria-label={moment.caption}>
      <header>
        <h2>{moment.caption}</h2>
        <button type="button" className="text-button" onClick={actions.onClose}>Close ×</button>
      </header>
      <p className="muted">
        {locationText(media)} {media.source && <code>{media.source.path}</code>}
        {media.availability !== "available" && <button type="button" onClick={actions.onCheckAgain}>Check again</button>}
      </p>
      <div className="moment-preview">
        {preview.loading ? <p>Loading media…</p>
          : unplayable ? <p>This computer could not play this video. The reference remains in your log.</p>
          : moment.video && preview.original ? <video src={preview.url} controls playsInline crossOrigin="anonymous" onError={() => setUnplayable(true)} />
          : preview.url ? <img src={preview.url} alt={moment.caption} />
          : null}
      </div>
      <p>{moment.seconds === null ? "No matching capture time. Choose a time below to link this moment." : `Linked at ${formatClock(moment.seconds)} of this dive.`}</p>
      <label>
        Moment time · {formatClock(seconds)}
        <input type="range" min={0} max={last} step={1} value={seconds} onChange={(event) => move(Number(event.target.value))} />
      </label>
      <label>
        Exact time (mm:ss)
        <input type="text" placeholder="00:00" value={entry} aria-invalid={invalid} onChange={(event) => type(event.target.value)} />
      </label>
      <button type="button" onClick={() => move(seconds - 1)} disabled={seconds <= 0}>−1 s</button>
      <button type="button" onClick={() => move(seconds + 1)} disabled={seconds >= last}>+1 s</button>
      <p className={invalid ? "error" : "muted"} role={invalid ? "alert" : undefined}>{momentTimeHelp(durationSeconds)}</p>
      <div className="moment-dialog-actions">
        <button type="button" className="primary" disabled={disabled || invalid} onClick={() => actions.onLink(seconds)}>
          Link at {formatClock(seconds)}
        </button>
        <button type="button" disabled={disabled} onClick={() => actions.onLink(null)}>Use capture time</button>
        <button type="button" disabled={disabled} onClick={() => setRemoving(true)}>Remove…</button>
      </div>
      {removing && (
        <div role="alertdialog" aria-label="Remove attachment">
          <p>Remove this reference from the log? The original file on disk and copies already added to stories are kept.</p>
          <button type="button" onClick={() => setRemoving(false)}>Keep attachment</button>
          <button type="button" className="danger" disabled={disabled} onClick={actions.onRemove}>Remove attachment</button>
        </div>
      )}
    </div>
  );
}
