// The logbooks part of the account screen over a fake bridge: the stored list until the cloud answers,
// opening, creating and renaming through `account_request`, connecting the local logbook, choosing a
// publishing site, and native sentences shown as they come.

import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { boundLibrary, localLibrary, userId } from "../library/fixtures/library";
import type { Snapshot } from "../library/snapshot";
import { type FakeBridge, fakeBridge, loadWrapper } from "../testing/fakeBridge";

const old = { id: "00000000-0000-4000-8000-000000000020", name: "Old site log", origin: "legacy-site", legacySiteId: "s-home",
  revision: "00000000-0000-4000-8000-000000000021" };
const travel = { id: "00000000-0000-4000-8000-000000000002", name: "Travel", origin: "account", legacySiteId: null,
  revision: "00000000-0000-4000-8000-000000000022" };
const accountLibrary = (): Snapshot => ({ ...boundLibrary(), sync: { binding: null, links: [] } });

type Answer = (request: Record<string, unknown>) => Promise<unknown>;
const requestsOf = (bridge: FakeBridge) => bridge.sent.map((call) => call.args!.request as Record<string, unknown>);

async function open(snapshot: Snapshot, answer: Answer) {
  const bridge = fakeBridge();
  bridge.answers.set("account_request", (args) => answer(args!.request as Record<string, unknown>));
  await loadWrapper(bridge, true);
  const { AccountLogbooks } = await import("./AccountLogbooks");
  const props = { onBusy: vi.fn(), onDirty: vi.fn(), onSaved: vi.fn(), onSwitchLogbook: vi.fn(), onLogbooksChanged: vi.fn() };
  // a new callback on every render, as the frame hands them
  const view = render(<AccountLogbooks snapshot={snapshot} userId={userId} busy={false} {...props} />);
  view.rerender(<AccountLogbooks snapshot={snapshot} userId={userId} busy={false} {...props}
    onLogbooksChanged={(...args) => props.onLogbooksChanged(...args)} />);
  return { bridge, props };
}

const listing = (logbooks: unknown[], more: Answer = () => Promise.reject("unexpected")): Answer => (request) =>
  request.kind === "logbooks" ? Promise.resolve({ logbooks }) : more(request);
const rowsOf = () => within(screen.getByRole("list", { name: "Logbooks in your account" })).queryAllByRole("listitem");

beforeEach(() => window.localStorage.clear());

describe("the account's logbooks", () => {
  it("shows the stored list, then the cloud's, which it stores and hands to the frame once", async () => {
    window.localStorage.setItem(`Quorvel.desktop.accountLogbooks.v1.${userId}`,
      JSON.stringify([{ id: travel.id, name: "Travel (stored)", legacySiteId: null }]));
    let release!: () => void;
    const answered = new Promise<void>((resolve) => (release = resolve));
    const { bridge, props } = await open(localLibrary(), async (request) => (await answered, listing([old, travel])(request)));
    expect(rowsOf().map((row) => row.firstChild!.textContent)).toEqual(["Travel (stored)"]);
    release();
    await waitFor(() => expect(rowsOf()).toHaveLength(2));
    expect(rowsOf().map((row) => row.firstChild!.textContent)).toEqual(["Old site log", "Travel"]);
    const entries = [{ id: old.id, name: old.name, legacySiteId: "s-home" }, { id: travel.id, name: "Travel", legacySiteId: null }];
    expect(props.onLogbooksChanged.mock.calls).toEqual([[userId, entries]]);
    expect(JSON.parse(window.localStorage.getItem(`Quorvel.desktop.accountLogbooks.v1.${userId}`)!)).toEqual(entries);
    expect(requestsOf(bridge)).toEqual([{ kind: "logbooks", userId }]);
  });

  it("opens an older site logbook with its site, and an account logbook without one", async () => {
    const { props } = await open(localLibrary(), listing([old, travel]));
    fireEvent.click(await screen.findByRole("button", { name: "Open Old site log →" }));
    fireEvent.click(screen.getByRole("button", { name: "Open Travel →" }));
    expect(props.onSwitchLogbook.mock.calls).toEqual([
      [{ id: old.id, name: old.name, legacySiteId: "s-home" }, "s-home"],
      [{ id: travel.id, name: "Travel", legacySiteId: null }, null],
    ]);
  });

  it("marks the open logbook, an older site logbook by its site whatever the case", async () => {
    const legacy: Snapshot = {
      ...localLibrary(),
      sync: { binding: { userId, email: "", siteId: "S-HOME", siteName: "Home Reef" }, links: [] },
      logbook: { userId, id: old.id, name: "Old site log", origin: "legacy-site", legacySiteId: "s-home" },
    };
    await open(legacy, listing([old, travel]));
    await waitFor(() => expect(rowsOf()).toHaveLength(2));
    expect(within(rowsOf()[0]!).getByText("Open now")).toBeTruthy();
    expect(within(rowsOf()[1]!).queryByText("Open now")).toBeNull();
    expect(screen.getByText("Publishing to Home Reef")).toBeTruthy();
  });

  it("creates a logbook under a new random id, then reads the list again", async () => {
    const { bridge, props } = await open(localLibrary(), listing([travel], async () => ({ logbook: { id: "x", isDefault: false } })));
    fireEvent.change(screen.getByLabelText("New account logbook name"), { target: { value: "  Reef log  " } });
    expect(props.onDirty).toHaveBeenLastCalledWith(true);
    fireEvent.click(screen.getByRole("button", { name: "Create logbook" }));
    await waitFor(() => expect(requestsOf(bridge).filter((request) => request.kind === "logbooks")).toHaveLength(2));
    const saved = requestsOf(bridge).find((request) => request.kind === "saveLogbook")!;
    expect(saved).toEqual({ kind: "saveLogbook", userId, id: saved.id, name: "  Reef log  " });
    expect(saved.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect((screen.getByLabelText("New account logbook name") as HTMLInputElement).value).toBe("");
    expect(props.onBusy.mock.calls).toEqual([[true], [false]]);
  });

  it("renames a logbook at the revision the cloud listed", async () => {
    const { bridge } = await open(localLibrary(), listing([travel], async () => ({ logbook: travel })));
    fireEvent.click(await screen.findByRole("button", { name: "Rename Travel" }));
    fireEvent.change(screen.getByLabelText("New name for Travel"), { target: { value: "Trips" } });
    fireEvent.click(screen.getByRole("button", { name: "Save name" }));
    await waitFor(() => expect(screen.queryByLabelText("New name for Travel")).toBeNull());
    expect(requestsOf(bridge)).toContainEqual({ kind: "saveLogbook", userId, id: travel.id, name: "Trips", expectedRevision: travel.revision });
  });

  it("shows the native sentence of a refused save unchanged and keeps the name typed", async () => {
    const sentence = "Use a valid logbook ID, revision and a name of 1–200 characters.";
    await open(localLibrary(), listing([], () => Promise.reject({ message: sentence, status: null, details: null })));
    fireEvent.change(screen.getByLabelText("New account logbook name"), { target: { value: "x".repeat(201) } });
    fireEvent.click(screen.getByRole("button", { name: "Create logbook" }));
    expect((await screen.findByRole("alert")).textContent).toBe(sentence);
    expect((screen.getByLabelText("New account logbook name") as HTMLInputElement).value).toBe("x".repeat(201));
  });

  it("connects the local logbook under its own id at the shown revision and hands the snapshot on", async () => {
    const library = localLibrary();
    const connected: Snapshot = { ...library, revision: library.revision + 1, logbook: { ...library.logbook!, userId, origin: "account" } };
    const { bridge, props } = await open(library, listing([], async () => connected));
    fireEvent.click(screen.getByRole("button", { name: "Connect this logbook to your account" }));
    await waitFor(() => expect(props.onSaved).toHaveBeenCalledWith(connected));
    expect(requestsOf(bridge)).toContainEqual({ kind: "connectLocalLogbook", userId, id: library.logbook!.id, revision: library.revision });
  });

  it("offers the user's own dive sites to an account logbook without one and connects the chosen site", async () => {
    const library = accountLibrary();
    const sites = { items: [
      { id: "s-home", name: "Home Reef", experience_key: "dive", access_role: "owner" },
      { id: "s-editor", name: "Editor", experience_key: "dive", access_role: "editor" },
      { id: "s-blog", name: "Blog", experience_key: "blog", access_role: "owner" },
      { id: "s-unnamed", experience_key: "dive", access_role: "owner" },
    ] };
    const published = boundLibrary();
    const { bridge, props } = await open(library, listing([travel], async (request) => (request.kind === "sites" ? sites : published)));
    expect(screen.queryByRole("button", { name: "Connect this logbook to your account" })).toBeNull();
    const choice = (await screen.findByLabelText("Publishing site")) as HTMLSelectElement;
    expect([...choice.options].map((option) => option.textContent)).toEqual(["Choose a site", "Home Reef", "Quorvel"]);
    fireEvent.change(choice, { target: { value: "s-home" } });
    fireEvent.click(screen.getByRole("button", { name: "Publish to this site" }));
    await waitFor(() => expect(props.onSaved).toHaveBeenCalledWith(published));
    expect(requestsOf(bridge)).toContainEqual({ kind: "connectPublishingSite", userId, revision: library.revision, siteId: "s-home" });
  });
});
