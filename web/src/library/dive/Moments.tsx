// The moments panel: the dive's media along the profile, the filmstrip that follows the profile cursor,
// and the media actions' waiting text and failures.

import { useEffect, useRef } from "react";
import { formatClock } from "../profile/format";
import { availabilityLabel, isImageFile, type Moment } from "./moments";

export interface MomentsProps {
  moments: Moment[];
  /** A failed load or action, shown with "Retry". */
  error: string;
  waiting: string | null;
  /** The preview preparation's progress, or the files it could not prepare. */
  preparing: string | null;
  previewFailure: string;
  selectedId: string | null;
  follow: boolean;
  disabled: boolean;
  onFollow(follow: boolean): void;
  onChoose(moment: Moment): void;
  onOpen(moment: Moment): void;
  onAdd(): void;
  onRefreshDisks(): void;
  onRetry(): void;
  onCancelWait(): void;
  onShare(): void;
}

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

export function Moments(props: MomentsProps) {
  const { moments, selectedId, follow } = props;
  const strip = useRef<HTMLOListElement>(null);
  const selected = moments.find((moment) => moment.id === selectedId) ?? null;

  useEffect(() => {
    if (!follow || !selectedId) return;
    const item = strip.current?.querySelector<HTMLElement>(`[data-moment="${CSS.escape(selectedId)}"]`);
    item?.scrollIntoView?.({ inline: "center", block: "nearest", behavior: reducedMotion() ? "instant" : "smooth" });
  }, [follow, selectedId]);

  // Scrolling the strip sideways, or touching it, means the diver wants to look around on their own.
  const onWheel = (event: React.WheelEvent) => {
    if (event.deltaX !== 0 || event.shiftKey) props.onFollow(false);
  };

  return (
    <section className="dive-moments">
      <p className="eyebrow">Private media · {moments.length} items</p>
      <h2>Moments from the dive</h2>
      <div className="dive-moments-actions">
        {moments.some((moment) => isImageFile(moment.caption)) && (
          <button type="button" disabled={props.disabled} onClick={props.onShare}>Share photos</button>
        )}
        <button type="button" disabled={props.disabled} onClick={props.onRefreshDisks}>Refresh disks</button>
        <label>
          <input type="checkbox" checked={follow} onChange={(event) => props.onFollow(event.target.checked)} /> Follow profile
        </label>
        <button type="button" className="primary" disabled={props.disabled} onClick={props.onAdd}>+ Add media</button>
      </div>
      <p className="muted">
        Originals stay on their source disk. Only references and small previews are saved in your logbook and its backups. Choose moments to copy into a story.
      </p>
      {props.waiting && (
        <p role="status">
          {props.waiting} <button type="button" className="text-button" onClick={props.onCancelWait}>Cancel media action</button>
        </p>
      )}
      {props.preparing && <p role="status">{props.preparing}</p>}
      {props.previewFailure && <p className="error" role="alert">{props.previewFailure}</p>}
      {props.error && (
        <p className="error" role="alert">
          {props.error} <button type="button" onClick={props.onRetry}>Retry</button>
        </p>
      )}
      {moments.length === 0 ? (
        <p className="muted">Add photos or clips to revisit the dive as you scrub its profile.</p>
      ) : (
        <>
          <ol className="filmstrip" ref={strip} onWheel={onWheel} onTouchStart={() => props.onFollow(false)}>
            {moments.map((moment) => (
              <li key={moment.id} data-moment={moment.id}>
                <button type="button" aria-pressed={moment.id === selectedId} onClick={() => props.onChoose(moment)}
                  onDoubleClick={() => props.onOpen(moment)}>
                  {moment.thumbnail ? <img src={moment.thumbnail} alt="" /> : <span className="moment-glyph">{moment.video ? "▶" : "▧"}</span>}
                  <span className="moment-time">{moment.video ? "▶ " : ""}{moment.seconds === null ? "Unlinked" : formatClock(moment.seconds)}</span>
                  <span className="moment-caption">{moment.caption}</span>
                  <span className="muted">{availabilityLabel(moment.media)}</span>
                </button>
              </li>
            ))}
          </ol>
          <p className="moment-selected">
            {selected ? selected.caption : "Select a moment to explore"}
            {selected && (
              <button type="button" className="text-button" onClick={() => props.onOpen(selected)}>
                Open {selected.video ? "video" : "photo"} ↗
              </button>
            )}
          </p>
        </>
      )}
    </section>
  );
}
