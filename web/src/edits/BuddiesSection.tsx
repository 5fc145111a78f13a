// The "Buddies" section of a dive's page and its editor: names kept in the log, each change normalized first
// (a rule break is shown, not made), saved through the form frame with the dive's buddies as its image, and
// the invitation of a name-only buddy by e-mail, which saves, syncs through the frame's hook, then sends.

import { type FormEvent, useEffect, useRef, useState } from "react";
import { accountRequest } from "../account/accountRequest";
import { openCloudPage } from "../account/cloudPages";
import { failureText } from "../errors";
import { syncNotRunning } from "../frame/logbookSync";
import { libraryApi } from "../library/api";
import type { Buddy } from "../library/model/types";
import { type FrameTexts, itemTexts, useFormFrame } from "../records/formFrame";
import { FormButtons, FrameMessageView } from "../records/FormParts";
import {
  buddiesChanged, buddiesImage, buddyIntro, buddyLabel, buddyPill, changeBuddies, type BuddyChange, invitationIds, type InvitationItem,
  type InvitationState, isBound, noProfiles, type ProfileResult, replyItems, searchable, statusUnavailable, unboundNote, withAcceptedProfiles,
} from "./buddyRules";
import { invitationNote, inviteBuddy } from "./invitation";
import { type SectionProps, useReservedSync } from "./sectionProps";

const texts: FrameTexts = { ...itemTexts, changed: buddiesChanged };

export function BuddiesSection(props: SectionProps) {
  const [editing, setEditing] = useState(false);
  const buddies = props.record.annotations?.buddies ?? [];
  if (editing) return <BuddyEditor {...props} onClose={() => setEditing(false)} />;
  return (
    <section className="dive-buddies">
      <h3>Buddies</h3>
      <button type="button" onClick={() => setEditing(true)} disabled={props.busy}>
        {buddies.length === 0 ? "Add buddies" : "Manage buddies"}
      </button>
      {buddies.length === 0
        ? <p className="muted">No buddies recorded.</p>
        : <ul className="chips">{buddies.map((buddy, index) => <li key={index}>{buddyPill(buddy)}</li>)}</ul>}
    </section>
  );
}

function BuddyEditor(props: SectionProps & { onClose(): void }) {
  const { record, snapshot } = props;
  const [buddies, setBuddies] = useState<Buddy[]>(() => record.annotations?.buddies ?? []);
  const [name, setName] = useState("");
  const [rule, setRule] = useState("");
  const bound = isBound(snapshot);
  const frame = useFormFrame({ ...props, onSaved: (next) => (props.onSaved(next), props.onClose()) },
    (current) => buddiesImage(current, record.id), texts);
  useReservedSync(props.reserveSync);
  const [states, setStates] = useState<Map<string, InvitationState> | null>(null);
  const [fetching, setFetching] = useState(false);
  const [note, setNote] = useState("");
  const [query, setQuery] = useState("");
  const [results, setResults] = useState<ProfileResult[] | null>(null);
  const search = useRef(0);
  const [emails, setEmails] = useState<Map<string, string>>(() => new Map());
  const [inviting, setInviting] = useState<number | null>(null);
  const [email, setEmail] = useState("");
  const [inviteNote, setInviteNote] = useState("");
  const [working, setWorking] = useState(false);

  async function fetchStates(list: readonly Buddy[]) {
    const ids = invitationIds(list);
    if (!bound || ids.length === 0) return;
    setFetching(true);
    try {
      const items = replyItems<InvitationItem>(await accountRequest({ kind: "buddyStatuses", ids }));
      setStates(new Map(items.map((item) => [item.id, item.state])));
      setEmails(new Map(items.flatMap((item) => (typeof item.email === "string" ? [[item.id, item.email]] : []))));
      setBuddies((current) => withAcceptedProfiles(current, items));
      setNote("");
    } catch {
      setNote(statusUnavailable);
    } finally {
      setFetching(false);
    }
  }

  // Once, when the editor opens: the states of the invitations the dive's buddies carry.
  useEffect(() => void fetchStates(buddies), []);

  async function searchProfiles() {
    const asked = ++search.current;
    try {
      const items = replyItems<ProfileResult>(await accountRequest({ kind: "buddySearch", query: query.trim() }));
      if (asked === search.current) setResults(items);
    } catch (reason) {
      if (asked === search.current) setNote(failureText(reason));
    }
  }

  async function viewProfile(siteId: string) {
    try {
      const reply = (await accountRequest({ kind: "buddyProfile", siteId })) as { site?: { profile_url?: unknown } } | null;
      await openCloudPage(typeof reply?.site?.profile_url === "string" ? reply.site.profile_url : "");
    } catch (reason) {
      setNote(failureText(reason));
    }
  }

  function apply(change: BuddyChange): boolean {
    if (change.error !== undefined) {
      setRule(change.error);
      return false;
    }
    setRule("");
    setBuddies(change.buddies);
    frame.changed();
    return true;
  }

  function addName() {
    if (apply(changeBuddies([...buddies, { kind: "name", name }]))) setName("");
  }

  const stateOf = (buddy: Buddy) => (buddy.invitationId === undefined ? undefined : states?.get(buddy.invitationId));

  function openInvitation(index: number) {
    const id = buddies[index]?.invitationId;
    setInviting(index);
    setEmail(id === undefined ? "" : emails.get(id) ?? "");
    setInviteNote("");
  }

  async function invite(index: number) {
    setInviteNote("");
    if (!frame.unchanged()) return setInviteNote(buddiesChanged);
    setWorking(true);
    props.onBusy(true);
    try {
      const answer = await inviteBuddy({
        snapshot, diveId: record.id, buddies, index, email, state: stateOf(buddies[index]!),
        sync: props.logbookSync ?? syncNotRunning(() => snapshot),
        save: async (current, list) => {
          const next = await libraryApi.saveDiveBuddies(current, record.id, list);
          // Everything the editor held is saved now: it stays open on the buddies as stored.
          setBuddies(list);
          frame.adopted(next);
          props.onDirty(false);
          props.onSaved(next);
          return next;
        },
        progress: setInviteNote,
      });
      const { invitation } = answer;
      if (invitation) setStates((known) => new Map(known ?? []).set(invitation.id, invitation.state));
      setInviteNote(answer.message);
      if (answer.sent) {
        setInviting(null);
        setNote(answer.message);
      }
    } catch (reason) {
      setInviteNote(failureText(reason));
    } finally {
      setWorking(false);
      props.onBusy(false);
    }
  }

  function submit(event: FormEvent) {
    event.preventDefault();
    void frame.submit((current) => libraryApi.saveDiveBuddies(current, record.id, buddies));
  }

  const full = buddies.length >= 30;
  return (
    <form className="dive-buddies record-form" onSubmit={submit}>
      <h3>Buddies</h3>
      <p className="muted">{buddyIntro}</p>
      <label className="field-label">
        Buddy name
        <input value={name} maxLength={200} onChange={(event) => (setName(event.target.value), frame.changed())}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              if (!full) addName();
            }
          }} />
      </label>
      <button type="button" onClick={addName} disabled={full}>Add name</button>
      {!bound && <p className="muted">{unboundNote}</p>}
      {bound && (
        <div className="buddy-search">
          <label className="field-label">
            Find a Quorvel profile
            <input value={query} maxLength={80} onChange={(event) => (search.current += 1, setQuery(event.target.value), setResults(null))} />
          </label>
          <button type="button" disabled={!searchable(query)} onClick={() => void searchProfiles()}>Search profiles</button>
          {results?.length === 0 && <p className="muted">{noProfiles}</p>}
          {results && results.length > 0 && (
            <ul>
              {results.map((result) => (
                <li key={result.siteId}>
                  {result.name} {result.handle && <span className="muted">{result.handle}</span>}
                  <button type="button" disabled={full || buddies.some((buddy) => buddy.siteId === result.siteId)}
                    onClick={() => apply(changeBuddies([...buddies, { kind: "profile", name: result.name, siteId: result.siteId }]))}>
                    Add profile
                  </button>
                </li>
              ))}
            </ul>
          )}
          <button type="button" disabled={fetching} onClick={() => void fetchStates(buddies)}>Refresh invitations</button>
        </div>
      )}
      {note && <p className="muted" role="status">{note}</p>}
      <ul className="buddy-list">
        {buddies.map((buddy, index) => (
          <li key={`${buddy.kind}:${buddy.siteId ?? buddy.name}:${index}`}>
            <span>{buddy.name}</span> <span className="muted">{buddyLabel(buddy, states, fetching)}</span>
            {buddy.kind === "profile"
              ? <button type="button" onClick={() => void viewProfile(buddy.siteId!)}>View profile ↗</button>
              : (
                <button type="button" disabled={!bound || fetching || working || stateOf(buddy) === "accepted"} onClick={() => openInvitation(index)}>
                  {stateOf(buddy) === "pending" ? "Resend invitation" : "Invite"}
                </button>
              )}
            <button type="button" disabled={working} onClick={() => apply(changeBuddies(buddies.filter((_, n) => n !== index)))}>Remove</button>
          </li>
        ))}
      </ul>
      {inviting !== null && buddies[inviting] && (
        <InvitationPanel name={buddies[inviting]!.name} email={email} onEmail={setEmail} note={inviteNote} working={working}
          existing={stateOf(buddies[inviting]!) !== undefined} pending={stateOf(buddies[inviting]!) === "pending"}
          onCancel={() => (setInviting(null), setInviteNote(""))} onSend={() => void invite(inviting)} />
      )}
      {rule && <p className="error" role="alert">{rule}</p>}
      <FrameMessageView frame={frame} />
      <FormButtons frame={frame} submit="Save buddies" onCancel={props.onClose} />
    </form>
  );
}

interface InvitationPanelProps {
  name: string;
  email: string;
  onEmail(email: string): void;
  note: string;
  working: boolean;
  /** The invitation exists already: its address is the one it went to. */
  existing: boolean;
  pending: boolean;
  onCancel(): void;
  onSend(): void;
}

function InvitationPanel({ name, email, onEmail, note, working, existing, pending, onCancel, onSend }: InvitationPanelProps) {
  return (
    <section className="buddy-invitation" aria-label={`Invite ${name}`}>
      <h4>Invite {name}</h4>
      <p className="muted">{invitationNote}</p>
      <label className="field-label">
        Email address
        <input type="email" value={email} maxLength={320} readOnly={existing} onChange={(event) => onEmail(event.target.value)} />
      </label>
      {note && <p role="status">{note}</p>}
      <div className="form-actions">
        <button type="button" disabled={working} onClick={onCancel}>Cancel invitation</button>
        <button type="button" className="primary" disabled={working} onClick={onSend}>{pending ? "Resend invitation" : "Send invitation"}</button>
      </div>
    </section>
  );
}
