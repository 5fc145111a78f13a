// Inviting a buddy by e-mail through the buddy editor, over a fake bridge and a fake logbook sync: the save,
// the sync, the checks of the synced dive and the request in that order; each way the sync or the dive can
// leave the invitation unsent, with the buddies saved; the refusals made before anything is written.

import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { LogbookSync, LogbookSyncOutcome } from "../frame/logbookSync";
import { boundLibrary, localLibrary } from "../library/fixtures/library";
import type { DiveRecord } from "../library/model";
import type { Snapshot } from "../library/snapshot";
import { type FakeBridge, fakeBridge, loadWrapper } from "../testing/fakeBridge";
import { invitationList, invitationSentences as sentences } from "./invitation";

const invitationId = "00000000-0000-4000-8000-0000000000aa";
const fingerprint = "f".repeat(64);

/** The bound account logbook with the first dive's buddies as given. */
function withBuddies(buddies: unknown[], library: Snapshot = boundLibrary()): Snapshot {
  const [first, ...rest] = library.records;
  return { ...library, records: [{ ...first!, annotations: { tags: [], buddies } } as DiveRecord, ...rest] };
}

/** The library after the save: the dive holds the buddies that were sent. */
function savedWith(library: Snapshot, buddies: unknown): Snapshot {
  const [first, ...rest] = library.records;
  return { ...library, revision: library.revision + 1, records: [{ ...first!, annotations: { tags: [], buddies } } as DiveRecord, ...rest] };
}

interface Setup {
  library: Snapshot;
  /** What the sync run leaves, from the library after the save. */
  outcome?: (saved: Snapshot) => LogbookSyncOutcome;
  invited?: (args: Record<string, unknown>) => Promise<unknown>;
  statuses?: unknown[];
}

async function openInvitation({ library, outcome, invited, statuses = [] }: Setup) {
  const bridge: FakeBridge = fakeBridge();
  let saved = library;
  bridge.answers.set("save_dive_buddies", async (args) => (saved = savedWith(library, args!.buddies)));
  bridge.answers.set("account_request", async (args) => {
    const request = args!.request as Record<string, unknown>;
    if (request.kind === "buddyStatuses") return { items: statuses };
    return invited ? invited(request) : { invitation: { id: request.id, state: "pending" }, delivery: "sent" };
  });
  const sync: LogbookSync = {
    run: vi.fn(async () => (outcome ?? ((next: Snapshot) => ({ stopped: false, issues: [], snapshot: next })))(saved)),
    fingerprint: vi.fn(async () => fingerprint),
  };
  await loadWrapper(bridge, true);
  const { BuddiesSection } = await import("./BuddiesSection");
  const props = {
    snapshot: library, busy: false, syncing: false, onBusy: vi.fn(), onDirty: vi.fn(), onRefresh: vi.fn(async () => {}), onSaved: vi.fn(),
  };
  render(<BuddiesSection {...props} record={library.records[0]!} logbookSync={sync} />);
  await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Manage buddies" })));
  return { bridge, sync, props };
}

const panel = () => screen.getByRole("region", { name: /^Invite / });
const invites = (bridge: FakeBridge) =>
  bridge.sent.map((call) => call.args?.request as Record<string, unknown> | undefined).filter((request) => request?.kind === "inviteBuddy");

async function send(address: string, button = "Send invitation") {
  fireEvent.change(within(panel()).getByLabelText("Email address"), { target: { value: address } });
  await act(async () => void fireEvent.click(within(panel()).getByRole("button", { name: button })));
}

describe("inviting a buddy", () => {
  it("saves the buddy with a new invitation, syncs, then sends the invitation and closes the panel", async () => {
    const library = withBuddies([{ kind: "name", name: "Ana" }]);
    const { bridge, sync, props } = await openInvitation({ library });
    fireEvent.click(screen.getByRole("button", { name: "Invite" }));
    expect(within(panel()).getByRole("heading").textContent).toBe("Invite Ana");
    await send(" ana@example.com ");
    const saved = bridge.sent.find((call) => call.name === "save_dive_buddies")!.args!.buddies as { invitationId: string }[];
    expect(saved).toEqual([{ kind: "name", name: "Ana", invitationId: expect.stringMatching(/^[0-9a-f-]{36}$/) }]);
    expect(sync.run).toHaveBeenCalledOnce();
    expect(invites(bridge)).toEqual([{
      kind: "inviteBuddy", revision: library.revision + 1, localId: library.records[0]!.id, id: saved[0]!.invitationId,
      email: "ana@example.com", resend: false,
    }]);
    expect(screen.queryByRole("region", { name: /^Invite / })).toBeNull();
    expect(screen.getByText("Invitation sent.")).toBeTruthy();
    expect(screen.getByText("Invitation sent", { selector: ".buddy-list span" })).toBeTruthy();
    expect(props.onSaved).toHaveBeenCalledOnce();
  });

  it("resends a pending invitation to the address it went to", async () => {
    const library = withBuddies([{ kind: "name", name: "Ana", invitationId }]);
    const { bridge } = await openInvitation({ library, statuses: [{ id: invitationId, state: "pending", email: "ana@example.com" }] });
    fireEvent.click(screen.getByRole("button", { name: "Resend invitation" }));
    const address = within(panel()).getByLabelText<HTMLInputElement>("Email address");
    expect([address.value, address.readOnly]).toEqual(["ana@example.com", true]);
    await act(async () => void fireEvent.click(within(panel()).getByRole("button", { name: "Resend invitation" })));
    expect(invites(bridge)).toMatchObject([{ id: invitationId, email: "ana@example.com", resend: true }]);
  });

  const site = (dirty: boolean | null) => {
    const library = withBuddies([{ kind: "name", name: "Ana" }]);
    const [first, ...rest] = library.records;
    const sync = dirty === null ? {} : { sync: { siteId: "site-1", pageId: "page-1", dirty } };
    return { ...library, logbook: { ...library.logbook!, origin: "legacy-site" as const }, records: [{ ...first!, ...sync }, ...rest] };
  };
  const lost = (next: Snapshot): Snapshot => ({ ...next, records: next.records.map((record, n) => n > 0 ? record : { ...record, annotations: { tags: [], buddies: [] } }) });

  it.each<[string, Setup, string]>([
    ["the sync stopped", { library: withBuddies([{ kind: "name", name: "Ana" }]), outcome: (next) => ({ stopped: true, issues: [], snapshot: next }) },
      sentences.unresolved],
    ["an issue for this dive", { library: withBuddies([{ kind: "name", name: "Ana" }]),
      outcome: (next) => ({ stopped: false, issues: [{ diveId: next.records[0]!.id }], snapshot: next }) }, sentences.unresolved],
    ["an issue for no particular dive", { library: withBuddies([{ kind: "name", name: "Ana" }]),
      outcome: (next) => ({ stopped: false, issues: [{ diveId: null }], snapshot: next }) }, sentences.unresolved],
    ["the synced dive without the buddy", { library: withBuddies([{ kind: "name", name: "Ana" }]),
      outcome: (next) => ({ stopped: false, issues: [], snapshot: lost(next) }) }, sentences.unresolved],
    ["an account dive whose checkpoint is another version", { library: withBuddies([{ kind: "name", name: "Ana" }]),
      outcome: (next) => ({ stopped: false, issues: [], snapshot: { ...next, accountCheckpoints: [{ ...next.accountCheckpoints![0]!, fingerprint: "e".repeat(64) }] } }) },
      sentences.accountUnsynced],
    ["an account dive with no checkpoint", { library: withBuddies([{ kind: "name", name: "Ana" }]),
      outcome: (next) => ({ stopped: false, issues: [], snapshot: { ...next, accountCheckpoints: [] } }) }, sentences.accountUnsynced],
    ["a site dive with unsynced edits", { library: site(true) }, sentences.siteUnsynced],
    ["a site dive never synced", { library: site(null) }, sentences.siteUnsynced],
  ])("keeps the buddies saved and sends nothing after %s", async (_what, setup, sentence) => {
    const { bridge, props } = await openInvitation(setup);
    fireEvent.click(screen.getByRole("button", { name: "Invite" }));
    await send("ana@example.com");
    expect(within(panel()).getByRole("status").textContent).toBe(sentence);
    expect(bridge.sent.filter((call) => call.name === "save_dive_buddies")).toHaveLength(1);
    expect(props.onSaved).toHaveBeenCalledOnce();
    expect(invites(bridge)).toEqual([]);
  });

  it("sends from a site dive that is synced", async () => {
    const { bridge } = await openInvitation({ library: site(false) });
    fireEvent.click(screen.getByRole("button", { name: "Invite" }));
    await send("ana@example.com");
    expect(invites(bridge)).toHaveLength(1);
  });

  it.each([
    ["The mail server refused the address.", { delivery: "not_sent", delivery_error: "The mail server refused the address." }],
    [sentences.notSent, { delivery: "not_sent" }],
  ])("keeps the panel open with the delivery's failure: %s", async (sentence, answer) => {
    const library = withBuddies([{ kind: "name", name: "Ana" }]);
    await openInvitation({ library, invited: async (request) => ({ invitation: { id: request.id, state: "not_sent" }, ...answer }) });
    fireEvent.click(screen.getByRole("button", { name: "Invite" }));
    await send("ana@example.com");
    expect(within(panel()).getByRole("status").textContent).toBe(sentence);
    expect(screen.getByText("Invitation not sent", { selector: ".buddy-list span" })).toBeTruthy();
  });

  it("refuses an address that is not one before anything is saved", async () => {
    const { bridge, sync } = await openInvitation({ library: withBuddies([{ kind: "name", name: "Ana" }]) });
    fireEvent.click(screen.getByRole("button", { name: "Invite" }));
    await send("ana at example");
    expect(within(panel()).getByRole("status").textContent).toBe(sentences.email);
    expect(bridge.sent.filter((call) => call.name !== "account_request")).toEqual([]);
    expect(sync.run).not.toHaveBeenCalled();
  });

  it("offers no invitation without a binding, and refuses one before anything is saved", async () => {
    const unbound = withBuddies([{ kind: "name", name: "Ana" }], localLibrary());
    await openInvitation({ library: unbound });
    expect((screen.getByRole("button", { name: "Invite" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Connect your account in Cloud sync to find profiles or send invitations. You can still save names offline.")).toBeTruthy();
    expect(() => invitationList(unbound, unbound.records[0]!.annotations!.buddies, 0, "ana@example.com")).toThrow(sentences.unbound);
  });

  it("invites only a name-only buddy", () => {
    const library = withBuddies([{ kind: "profile", name: "Ben", siteId: "00000000-0000-4000-8000-000000000020" }]);
    expect(() => invitationList(library, library.records[0]!.annotations!.buddies, 0, "ben@example.com")).toThrow(sentences.notNameOnly);
  });
});
