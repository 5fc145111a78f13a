// The logbooks section of the You screen: the logbooks on this computer, switching to another, creating
// a new one and renaming the active one. Sentences from the native side are shown as they come. A name
// typed and not yet saved counts as an unsaved change of the frame.

import { useCallback, useEffect, useState } from "react";
import { failureText } from "../errors";
import { useScreenAction } from "../frame/useScreenAction";
import { native } from "../invoke";
import { createLocalLogbook, listLocalLogbooks, renameLocalLogbook, switchLocalLogbook } from "./localLogbooks";
import type { LocalLogbook, Snapshot } from "./snapshot";

export interface LogbookSectionProps {
  snapshot: Snapshot;
  busy: boolean;
  onBusy(flag: boolean): void;
  onDirty(flag: boolean): void;
  /** Adopts a write's snapshot (a rename). */
  onSaved(snapshot: Snapshot): void;
  /** Another logbook of this computer became active. */
  onLocalLogbook(snapshot: Snapshot): void;
}

export function LogbookSection({ snapshot, busy, onBusy, onDirty, onSaved, onLocalLogbook }: LogbookSectionProps) {
  const active = snapshot.logbook ?? null;
  const [logbooks, setLogbooks] = useState<LocalLogbook[]>([]);
  const [newName, setNewName] = useState("");
  // null while the field shows the stored name
  const [rename, setRename] = useState<string | null>(null);
  const { running, error, setError, run } = useScreenAction(onBusy);

  const refreshList = useCallback(async () => {
    if (!native) return;
    try {
      setLogbooks(await listLocalLogbooks());
    } catch (reason) {
      setError(failureText(reason));
    }
  }, []);

  useEffect(() => {
    void refreshList();
  }, [refreshList, snapshot.revision]);

  const renaming = rename !== null && rename !== active?.name;
  const holdsText = newName !== "" || renaming;
  useEffect(() => onDirty(holdsText), [holdsText, onDirty]);

  const disabled = busy || running;
  const create = () =>
    run(async () => {
      const next = await createLocalLogbook(snapshot, newName);
      setNewName("");
      // The typed name is saved now: say so at once, not after the next drawing, so a navigation or a
      // close request that comes first does not ask about it.
      onDirty(renaming);
      onLocalLogbook(next);
    });
  const saveName = () =>
    run(async () => {
      const next = await renameLocalLogbook(snapshot, active!.id, rename!);
      setRename(null);
      onSaved(next);
    });
  const open = (logbook: LocalLogbook) => run(async () => onLocalLogbook(await switchLocalLogbook(snapshot, logbook.id)));

  return (
    <section className="you-resource you-logbooks">
      <h2>Logbooks</h2>
      <p className="muted">Each logbook keeps its own dives, trips, gear and critters.</p>
      <ul className="you-logbook-list" aria-label="Logbooks on this computer">
        {logbooks.map((logbook) => (
          <li key={logbook.id}>
            <span>{logbook.name}</span>
            {logbook.id === active?.id ? (
              <span className="muted">Open now</span>
            ) : (
              <button type="button" disabled={disabled} onClick={() => void open(logbook)}>
                Open {logbook.name} →
              </button>
            )}
          </li>
        ))}
      </ul>
      {active?.origin === "local" && (
        <form className="row you-logbook-rename" onSubmit={(event) => (event.preventDefault(), void saveName())}>
          <label className="field-label">
            Name of this logbook
            <input name="name" value={rename ?? active.name} onChange={(event) => setRename(event.target.value)} />
          </label>
          <button type="submit" disabled={disabled || !renaming}>
            Rename
          </button>
        </form>
      )}
      <form className="row you-logbook-create" onSubmit={(event) => (event.preventDefault(), void create())}>
        <label className="field-label">
          New logbook name
          <input name="name" value={newName} onChange={(event) => setNewName(event.target.value)} />
        </label>
        <button type="submit" disabled={disabled || !native}>
          Create logbook
        </button>
      </form>
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
