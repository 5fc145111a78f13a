// The "Import dives" screen: a saved computer download to resume or discard, a dive computer to find, check
// and download from, and the button that picks a dive export file. The frame opens the review.

import type { DiveRecord } from "../library/model";
import { formatDateTime } from "../preferences/dates";
import { ComputerClockSection } from "./ComputerClockSection";
import { computerChoice, displayName, experimentalLine, type SavedDownload, statusLine } from "./computerScreenRules";
import { DownloadTestSection } from "./DownloadTestSection";
import type { ImportResult } from "./importAnswer";
import { type ComputerImportState, useComputerImport } from "./useComputerImport";

export interface ComputerImportProps {
  records: DiveRecord[];
  onBusy(flag: boolean): void;
  /** Opens the frame's hidden file input. */
  onFile(): void;
  /**
   * Hands a finished download to the frame's import review; rejects with the sentence of a plan or inventory
   * preview that failed, which this screen shows as its own error (the review does not open).
   */
  onReview(input: ImportResult, fileName: string): Promise<void>;
}

const Failure = ({ text }: { text: string }) => (text ? <p className="error" role="alert">{text}</p> : null);

function SavedReviewPanel({ state, review }: { state: ComputerImportState; review: SavedDownload }) {
  const { action, confirmDiscard, error, run, askDiscard } = state;
  const busy = action !== null;
  // A review that could not be read shows only why, and can only be discarded.
  const { computer } = review;
  return (
    <section className="panel computer-saved-review" aria-label="Saved computer download">
      <h2>Continue your import</h2>
      {computer && (
        <>
          <p>{computer.maker} {computer.model} · {review.dives} downloaded recordings · {formatDateTime(review.downloadedAt)}</p>
          <p className="muted">
            Saved on this computer. Reopen to check against your latest logbook, without downloading again. Review choices are made
            again when reopening.
          </p>
        </>
      )}
      {action === "resume" && <p role="status">Preparing your saved review…</p>}
      {action === "discard" && <p role="status">Discarding saved download…</p>}
      <Failure text={error} />
      <div className="button-row">
        {computer && <button type="button" className="primary" disabled={busy} onClick={() => run("resume")}>Resume review</button>}
        {!confirmDiscard && <button type="button" disabled={busy} onClick={() => askDiscard(true)}>Discard saved download</button>}
      </div>
      {confirmDiscard && (
        <div className="computer-discard-question">
          <p>Discard this download? Your saved logs stay as they are. Reviewing these recordings again will require a new download.</p>
          <div className="button-row">
            <button type="button" disabled={busy} onClick={() => run("discard")}>Confirm discard</button>
            <button type="button" disabled={busy} onClick={() => askDiscard(false)}>Keep download</button>
          </div>
        </div>
      )}
    </section>
  );
}

function ProgressArea({ state }: { state: ComputerImportState }) {
  const { action, cancelling, progress, computers, selectedId, cancel } = state;
  if (action === null || action === "resume" || action === "discard") return null;
  const name = displayName(computers.find((computer) => computer.id === selectedId));
  const cancellable = action === "scan" || action === "download" || action.startsWith("test-");
  return (
    <div className="computer-progress" role="status">
      <p>{statusLine(action, cancelling, progress, name)}</p>
      {action === "download" && (progress === null ? <progress max={100} /> : <progress max={100} value={progress} />)}
      {cancellable && <button type="button" disabled={cancelling} onClick={cancel}>Cancel</button>}
    </div>
  );
}

function FoundComputers({ state }: { state: ComputerImportState }) {
  const { computers, selectedId, action, clock, reports, mode, saved, checking, choose, setMode, run } = state;
  const busy = action !== null;
  const computer = computers.find((entry) => entry.id === selectedId);
  return (
    <>
      <label className="field">
        <span>Dive computer</span>
        <select value={selectedId} disabled={busy} onChange={(event) => choose(event.target.value)}>
          {computers.map((entry, at) => <option key={entry.id} value={entry.id}>{computerChoice(entry, at, computers.length)}</option>)}
        </select>
      </label>
      {computer?.capabilities.experimental && (
        <p role="status">Experimental · awaiting hardware testing. Check the imported details against your computer or existing logbook.</p>
      )}
      {computer && (computer.capabilities.readClock || computer.capabilities.setClock) && (
        <ComputerClockSection computer={computer} clock={clock} busy={busy} onRead={() => run("clock-read")} onSet={() => run("clock-set")} />
      )}
      <fieldset className="computer-download-mode" disabled={busy}>
        <legend>Download</legend>
        <label><input type="radio" name="computer-mode" checked={mode === "new"} onChange={() => setMode("new")} /> New dives</label>
        <label><input type="radio" name="computer-mode" checked={mode === "all"} onChange={() => setMode("all")} /> All dives</label>
        <p className="muted">
          {computer?.hasCheckpoint
            ? "New dives starts after your last completed import."
            : "Your first download reads all available dives. Existing logs will be checked for matches."}
        </p>
        {saved && <p className="muted">Finish or discard your saved download before downloading again.</p>}
      </fieldset>
      {computer?.model === "Teric" && <DownloadTestSection reports={reports} busy={busy} onTest={run} />}
      {!busy && (
        <button type="button" className="primary" disabled={checking || saved !== null} onClick={() => run("download")}>
          Download dives
        </button>
      )}
    </>
  );
}

function ComputerPanel({ state }: { state: ComputerImportState }) {
  const { action, experimental, models, computers, scanned, saved, error, chooseExperimental, run } = state;
  const busy = action !== null;
  return (
    <section className="panel computer-panel">
      <p className="eyebrow">Bluetooth · experimental models</p>
      <h2>From your dive computer</h2>
      <p>Put your Shearwater in Bluetooth upload mode and keep it nearby. Close any other app connected to it.</p>
      <p className="muted">NERD 2 and Teric are fully supported; the other models are experimental. You’ll review every download before saving.</p>
      <label className="checkbox">
        <input type="checkbox" checked={experimental} disabled={busy} onChange={(event) => chooseExperimental(event.target.checked)} />
        {" Include experimental Shearwater models"}
      </label>
      {experimental && <p className="muted">{experimentalLine(models)}</p>}
      {!busy && <button type="button" className="primary" onClick={() => run("scan")}>{scanned ? "Scan again" : "Find dive computer"}</button>}
      {computers.length > 0 && <FoundComputers state={state} />}
      {scanned && computers.length === 0 && !busy && (
        <p role="status">No enabled computer found. Check that Bluetooth upload is enabled on the computer, then scan again.</p>
      )}
      <ProgressArea state={state} />
      {!saved && <Failure text={error} />}
    </section>
  );
}

export function ComputerImport({ records, onBusy, onFile, onReview }: ComputerImportProps) {
  const state = useComputerImport({ records, onBusy, onReview });
  return (
    <div className="computer-import">
      <header>
        <p className="eyebrow">Your logbook</p>
        <h1>Import dives</h1>
        <p>Download from your computer or choose a dive export.</p>
      </header>
      {state.checking && <p role="status">Checking saved downloads…</p>}
      {state.saved && <SavedReviewPanel state={state} review={state.saved} />}
      <ComputerPanel state={state} />
      <section className="panel computer-file-panel">
        <p className="eyebrow">Dive export</p>
        <h2>From a file</h2>
        <p>
          Choose a UDDF or Subsurface XML export from MacDive or another logbook, or a Garmin FIT dive exported from Garmin Dive or
          Garmin Connect.
        </p>
        <p className="muted">UDDF includes supported gear, critters and their dive assignments.</p>
        <p className="muted">
          For Garmin, export one dive as a .fit file, then choose it here. Garmin import works from files on Mac, Windows and Linux; it
          does not use Bluetooth.
        </p>
        <button type="button" disabled={state.action !== null} onClick={onFile}>Choose file</button>
      </section>
    </div>
  );
}
