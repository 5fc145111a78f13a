// The logbooks part of the account screen: the account's logbooks (as last stored until the cloud answers),
// opening one, renaming one and creating one; connecting a logbook of this computer to the account; and
// choosing the publishing site of a logbook that has none. Sentences from the native side are shown as
// they come. A name typed and not yet saved counts as an unsaved change of the frame.

import { useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "../errors";
import { useScreenAction } from "../frame/useScreenAction";
import { type AccountLogbookEntry, isLocalLibrary } from "../frame/navigation";
import type { Snapshot } from "../library/snapshot";
import {
  choosePublishingSite,
  connectLocalLogbook,
  type OwnedSite,
  ownedSites,
  readAccountLogbooks,
  saveAccountLogbook,
} from "./accountLogbookRequests";
import { type ListedLogbook, storeAccountLogbooks, storedAccountLogbooks } from "./storedAccountLogbooks";

export interface AccountLogbooksProps {
  snapshot: Snapshot;
  /** The signed-in user. */
  userId: string;
  busy: boolean;
  onBusy(flag: boolean): void;
  onDirty(flag: boolean): void;
  /** Adopts the snapshot of a write to the open logbook (its connection, its publishing site). */
  onSaved(snapshot: Snapshot): void;
  onSwitchLogbook(logbook: AccountLogbookEntry, siteId: string | null): void;
  onLogbooksChanged(userId: string, list: AccountLogbookEntry[]): void;
}

const entryOf = ({ id, name, legacySiteId }: AccountLogbookEntry): AccountLogbookEntry => ({ id, name, legacySiteId });

/** Whether an entry is the open logbook: by id, or for an older site logbook by its site, whatever the case. */
function isOpen(entry: AccountLogbookEntry, snapshot: Snapshot): boolean {
  const logbook = snapshot.logbook ?? null;
  if (!logbook) return false;
  if (logbook.origin !== "legacy-site") return entry.id === logbook.id;
  const site = snapshot.sync.binding?.siteId.toLowerCase();
  return site !== undefined && entry.legacySiteId?.toLowerCase() === site;
}

export function AccountLogbooks(props: AccountLogbooksProps) {
  const { snapshot, userId, busy, onBusy, onDirty, onSaved, onSwitchLogbook, onLogbooksChanged } = props;
  const [listed, setListed] = useState<(AccountLogbookEntry & Partial<ListedLogbook>)[]>(() => storedAccountLogbooks(userId));
  const [newName, setNewName] = useState("");
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const [sites, setSites] = useState<OwnedSite[] | null>(null);
  const [siteId, setSiteId] = useState("");
  const { running, error, setError, run } = useScreenAction(onBusy);

  // The frame may hand a new callback on every render; the list is read again only for another user.
  const changed = useRef(onLogbooksChanged);
  changed.current = onLogbooksChanged;
  const refresh = useCallback(async () => {
    const list = await readAccountLogbooks(userId);
    setListed(list);
    const entries = list.map(entryOf);
    storeAccountLogbooks(userId, entries);
    changed.current(userId, entries);
  }, [userId]);

  useEffect(() => {
    setListed(storedAccountLogbooks(userId));
    refresh().catch((reason: unknown) => setError(failureText(reason)));
  }, [userId, refresh]);

  const choosesSite = snapshot.sync.binding === null && snapshot.logbook?.origin !== "local";
  useEffect(() => {
    if (!choosesSite) return;
    ownedSites().then(setSites, (reason: unknown) => setError(failureText(reason)));
  }, [choosesSite, userId]);

  const holdsText = newName !== "" || renaming !== null;
  useEffect(() => onDirty(holdsText), [holdsText, onDirty]);

  const disabled = busy || running;
  const create = () =>
    run(async () => {
      await saveAccountLogbook(userId, newName);
      setNewName("");
      await refresh();
    });
  const rename = (entry: AccountLogbookEntry & Partial<ListedLogbook>) =>
    run(async () => {
      await saveAccountLogbook(userId, renaming!.name, { id: entry.id, revision: entry.revision ?? null });
      setRenaming(null);
      await refresh();
    });
  const connect = () => run(async () => onSaved(await connectLocalLogbook(snapshot, userId)));
  const publish = () => run(async () => onSaved(await choosePublishingSite(snapshot, userId, siteId)));

  return (
    <section className="you-resource account-logbooks">
      <h2>Logbooks</h2>
      <ul className="you-logbook-list" aria-label="Logbooks in your account">
        {listed.map((entry) => (
          <li key={entry.id}>
            {renaming?.id === entry.id ? (
              <form className="row" onSubmit={(event) => (event.preventDefault(), void rename(entry))}>
                <label className="field-label">
                  New name for {entry.name}
                  <input name="name" value={renaming.name} onChange={(event) => setRenaming({ id: entry.id, name: event.target.value })} />
                </label>
                <button type="submit" disabled={disabled}>Save name</button>
                <button type="button" disabled={disabled} onClick={() => setRenaming(null)}>Cancel</button>
              </form>
            ) : (
              <>
                <span>{entry.name}</span>
                <span className="row">
                  {isOpen(entry, snapshot) ? (
                    <span className="muted">Open now</span>
                  ) : (
                    <button type="button" disabled={disabled} onClick={() => onSwitchLogbook(entryOf(entry), entry.legacySiteId)}>
                      Open {entry.name} →
                    </button>
                  )}
                  <button type="button" disabled={disabled || entry.revision === undefined}
                    onClick={() => setRenaming({ id: entry.id, name: entry.name })}>
                    Rename {entry.name}
                  </button>
                </span>
              </>
            )}
          </li>
        ))}
      </ul>
      <form className="row account-logbook-create" onSubmit={(event) => (event.preventDefault(), void create())}>
        <label className="field-label">
          New account logbook name
          <input name="name" value={newName} onChange={(event) => setNewName(event.target.value)} />
        </label>
        <button type="submit" disabled={disabled}>Create logbook</button>
      </form>
      {isLocalLibrary(snapshot) && snapshot.logbook && (
        <p>
          <button type="button" disabled={disabled} onClick={() => void connect()}>
            Connect this logbook to your account
          </button>
        </p>
      )}
      {snapshot.sync.binding && <p className="muted">Publishing to {snapshot.sync.binding.siteName}</p>}
      {choosesSite && sites && (
        <form className="row account-logbook-site" onSubmit={(event) => (event.preventDefault(), void publish())}>
          <label className="field-label">
            Publishing site
            <select name="site" value={siteId} onChange={(event) => setSiteId(event.target.value)}>
              <option value="">Choose a site</option>
              {sites.map((site) => <option key={site.id} value={site.id}>{site.name}</option>)}
            </select>
          </label>
          <button type="submit" disabled={disabled || siteId === ""}>Publish to this site</button>
        </form>
      )}
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
