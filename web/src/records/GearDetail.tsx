// The page of one item: its facts, details, service history and dive history, with retiring, setting
// active and deleting. One action runs at a time; a failure is shown with a way to reload the library.

import { useState } from "react";
import { failureText } from "../errors";
import { libraryApi } from "../library/api";
import { gearCategoryLabels, gearStatusLabels } from "../library/inventory";
import type { Snapshot } from "../library/snapshot";
import { formatDate, localDate } from "../preferences/dates";
import { usePreferences } from "../preferences/usePreferences";
import { diveDate, diveDepth, diveMinutes, diveNumber, totalTimeText } from "./diveRules";
import { ItemPicture, ReminderPill } from "./Gear";
import { deletesThroughAccount } from "./gear";
import { gearUsage, makerAndModel, serviceHistory } from "./gearRules";
import type { GearDetailProps } from "./screens";

const orNone = (text: string, none = "Not recorded") => (text === "" ? none : text);

export function GearDetail(props: GearDetailProps) {
  const { item, snapshot, busy, syncing } = props;
  usePreferences();
  const today = localDate();
  const [error, setError] = useState("");
  const [running, setRunning] = useState(false);
  const [asking, setAsking] = useState(false);
  const usage = gearUsage(item, snapshot.records);
  const history = serviceHistory(item.id, snapshot.gearServices);
  const retired = item.status === "retired";
  const idle = !busy && !running;
  // writes wait for a sync checkpoint to finish; opening a form does not
  const writable = idle && !syncing;

  async function run(action: () => Promise<Snapshot>, done: (next: Snapshot) => void) {
    if (!writable) return;
    setError("");
    setRunning(true);
    props.onBusy(true);
    try {
      done(await action());
    } catch (reason) {
      setError(failureText(reason));
    } finally {
      setRunning(false);
      props.onBusy(false);
    }
  }

  const setStatus = () =>
    void run(() => libraryApi.saveGear(snapshot, { ...item, status: retired ? "active" : "retired" }), props.onSaved);
  // the question closes once the deletion has answered, and a refusal shows on the page
  const remove = () => void run(() => libraryApi.deleteGear(snapshot, item.id).finally(() => setAsking(false)), props.onDeleted);

  return (
    <div className="records gear-detail">
      <nav className="breadcrumbs" aria-label="Breadcrumbs">
        <button type="button" className="text-button" onClick={props.onBack}>Gear</button> / <span>{item.name}</span>
      </nav>
      <header className="records-heading">
        <div>
          <p className="eyebrow">{gearCategoryLabels[item.category]} · {gearStatusLabels[item.status]}</p>
          <h1>{item.name}</h1>
          <p className="muted">{makerAndModel(item, "Your private equipment record")}</p>
        </div>
        <div className="row">
          <button type="button" disabled={!idle} onClick={props.onEdit}>Edit equipment</button>
          <button type="button" disabled={!writable} onClick={setStatus}>{retired ? "Set active" : "Retire equipment"}</button>
          {item.diveIds.length === 0 && (
            <button type="button" disabled={!writable} onClick={() => setAsking(true)}>Delete equipment…</button>
          )}
          <button type="button" className="primary" disabled={!idle} onClick={props.onService}>+ Log service</button>
        </div>
      </header>
      {error && (
        <div className="error" role="alert">
          <p>{error}</p>
          <button type="button" onClick={() => void props.onRefresh().then(() => setError(""), (reason) => setError(failureText(reason)))}>
            Refresh library
          </button>
        </div>
      )}
      {retired && (
        <p className="notice">
          This equipment is retired. Its dive links, photo, and service history are kept, and service reminders are paused.
          You can set it active again at any time.
        </p>
      )}
      <dl className="records-counts">
        <div><dt>Linked dives</dt><dd>{usage.count}</dd></div>
        <div><dt>Time underwater</dt><dd>{totalTimeText(usage.totalSeconds)}</dd></div>
        <div><dt>Last recorded service</dt><dd>{history[0] ? formatDate(history[0].performedOn) : "Not recorded"}</dd></div>
        <div>
          <dt>Service reminder</dt>
          <dd>{item.serviceDueOn === "" ? "Not set" : formatDate(item.serviceDueOn)} <ReminderPill item={item} today={today} /></dd>
        </div>
      </dl>
      <section className="records-details">
        <dl>
          <div><dt>Manufacturer</dt><dd>{orNone(item.maker)}</dd></div>
          <div><dt>Model</dt><dd>{orNone(item.model)}</dd></div>
          <div><dt>Serial number</dt><dd>{orNone(item.serialNumber)}</dd></div>
          <div><dt>Acquired</dt><dd>{item.acquiredOn === "" ? "Not recorded" : formatDate(item.acquiredOn)}</dd></div>
          <div><dt>Status</dt><dd>{gearStatusLabels[item.status]}</dd></div>
        </dl>
        <ItemPicture item={item} />
        <h2>Your notes</h2>
        <p className="record-notes">{orNone(item.notes, "No notes added yet.")}</p>
        <p className="muted">Serial numbers and service notes stay in your private inventory.</p>
      </section>
      <section>
        <h2>Service history</h2>
        {history.length === 0 ? (
          <p className="empty">No service entries yet. Log work that has been done and choose your next reminder.</p>
        ) : (
          <ul className="service-history">
            {history.map((entry) => (
              <li key={entry.id}>
                <strong>{formatDate(entry.performedOn)}</strong> <span>{orNone(entry.provider, "Provider not recorded")}</span>
                <p className="record-notes">{entry.notes}</p>
                <p className="muted">
                  {entry.nextDueOn === "" ? "No next reminder recorded" : `Next reminder recorded: ${formatDate(entry.nextDueOn)}`}
                </p>
              </li>
            ))}
          </ul>
        )}
      </section>
      <section>
        <h2>Dive history</h2>
        {usage.count === 0 ? (
          <p className="empty">No dives linked yet. Choose dives in Edit equipment, or link this item from a dive.</p>
        ) : (
          <ul className="dive-history">
            {usage.dives.map((dive) => (
              <li key={dive.id}>
                <span>{diveNumber(dive)}</span>{" "}
                <button type="button" className="text-button" onClick={() => props.onDive(dive.id)}>{dive.sidecar.title}</button>{" "}
                <span className="muted">{diveDate(dive)} · {diveDepth(dive)} · {diveMinutes(dive)}</span>
              </li>
            ))}
          </ul>
        )}
      </section>
      {asking && (
        <dialog open className="records-dialog" aria-labelledby="gear-delete-heading">
          <h2 id="gear-delete-heading">Delete this equipment?</h2>
          <p>
            “{item.name}” has no linked dives. Its photo, notes, and service history will be permanently deleted{" "}
            {deletesThroughAccount(snapshot) ? "from your account and this computer" : "from this computer"}.
          </p>
          <div className="row">
            <button type="button" disabled={running} onClick={() => setAsking(false)}>Cancel</button>
            <button type="button" className="primary" disabled={running} onClick={remove}>
              {running ? "Deleting…" : "Delete equipment"}
            </button>
          </div>
        </dialog>
      )}
    </div>
  );
}
