// The account screen over a fake bridge: what the status answer shows, the three ways to sign in (password,
// a code by e-mail, the browser), sign-out, the answers that replace the view, and the account event.

import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localLibrary } from "../library/fixtures/library";
import { type FakeBridge, fakeBridge, loadWrapper } from "../testing/fakeBridge";

const diver = { id: "u-1", email: "diver@example.test" };
const signedOut = { configured: true, notice: null, user: null };
const signedIn = { configured: true, notice: null, user: diver };
const sites = { items: [{ id: "s-1", name: "Reef" }, { id: "s-2", name: "Wall" }] };

type Answer = (request: Record<string, unknown>) => Promise<unknown>;

let events: (string | null)[] = [];
const heard = (event: Event) => events.push((event as CustomEvent).detail);
beforeEach(() => {
  events = [];
  window.localStorage.clear();
  window.addEventListener("quorvel:account-changed", heard);
});
afterEach(() => window.removeEventListener("quorvel:account-changed", heard));

/** Account requests answered by `answer` (sites and logbooks answered plainly); desktop_oauth by `oauth`. */
async function open(answer: Answer, oauth?: Answer, native = true) {
  const bridge = fakeBridge();
  bridge.answers.set("account_request", (args) => {
    const request = args!.request as Record<string, unknown>;
    if (request.kind === "sites") return Promise.resolve(sites);
    if (request.kind === "logbooks") return Promise.resolve({ logbooks: [] });
    return answer(request);
  });
  if (oauth) bridge.answers.set("desktop_oauth", (args) => oauth(args!.request as Record<string, unknown>));
  await loadWrapper(bridge, native);
  const { Account } = await import("./Account");
  const props = {
    snapshot: localLibrary(), busy: false, syncing: false, syncStatus: "", logbookName: "My logbook", onBusy: vi.fn(),
    onSaved: vi.fn(), onBackups: vi.fn(), onSync: vi.fn(), onSwitchLogbook: vi.fn(), onLogbooksChanged: vi.fn(),
    onLocalLogbook: vi.fn(), onOpenedLogbook: vi.fn(), onDirty: vi.fn(), sync: null, onOpenDive: vi.fn(),
    onOpenSyncItem: vi.fn(),
  };
  render(<Account {...props} />);
  return bridge;
}

const sent = (bridge: FakeBridge, name: string) =>
  bridge.sent.filter((call) => call.name === name).map((call) => call.args!.request as Record<string, unknown>);
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("the account screen", () => {
  it("asks status on opening and shows what it answers", async () => {
    await open(() => Promise.resolve({ ...signedOut, notice: "Could not reach your account. Check your connection and retry." }));
    expect((await screen.findByRole("alert")).textContent).toBe("Could not reach your account. Check your connection and retry.");
    expect(screen.getByRole("heading", { name: "Sign in" })).toBeTruthy();
    expect(events).toEqual([null]);
  });

  it("says when this build has no account service", async () => {
    const bridge = await open(() => Promise.resolve({ configured: false, user: null }));
    expect(await screen.findByText("Account sync is not configured in this build.")).toBeTruthy();
    expect(screen.queryByLabelText("Email")).toBeNull();
    expect(sent(bridge, "account_request")).toEqual([{ kind: "status" }]);
  });

  it("asks for the desktop app outside the shell and sends nothing", async () => {
    const bridge = await open(() => Promise.reject("unexpected"), undefined, false);
    expect(screen.getByText("Open the native desktop app to connect your account.")).toBeTruthy();
    expect(bridge.sent).toEqual([]);
  });

  it("signs in with a password, names the user and the sites, and announces the user", async () => {
    const bridge = await open((request) => Promise.resolve(request.kind === "signIn" ? signedIn : signedOut));
    await screen.findByRole("heading", { name: "Sign in" });
    type("Email", "  diver@example.test ");
    type("Password", " pw1 ");
    fireEvent.click(await screen.findByRole("button", { name: "Sign in" }));
    expect(await screen.findByRole("heading", { name: "diver@example.test" })).toBeTruthy();
    await waitFor(() => expect(screen.getByRole("list", { name: "Your sites" }).textContent).toBe("ReefWall"));
    expect(sent(bridge, "account_request").slice(0, 2)).toEqual([
      { kind: "status" }, { kind: "signIn", email: "diver@example.test", password: " pw1 " }]);
    expect(events).toEqual([null, "u-1"]);
  });

  it("shows a refused sign-in as an error line and keeps the form", async () => {
    await open((request) => (request.kind === "signIn" ? Promise.reject({ message: "Invalid login credentials", status: 400, details: {} })
      : Promise.resolve(signedOut)));
    await screen.findByRole("heading", { name: "Sign in" });
    type("Email", "diver@example.test");
    fireEvent.click(await screen.findByRole("button", { name: "Sign in" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Invalid login credentials");
    expect(screen.getByLabelText("Email")).toBeTruthy();
  });

  it("sends a code once the address has an @, then verifies the code instead of the password", async () => {
    const bridge = await open((request) =>
      Promise.resolve(request.kind === "verifyCode" ? { configured: true, user: { id: "u-1", email: null } } : request.kind === "sendCode" ? {} : signedOut));
    await screen.findByRole("heading", { name: "Sign in" });
    type("Email", "diver");
    expect(button("Email me a code").disabled).toBe(true);
    type("Email", "diver@example.test");
    expect(button("Email me a code").disabled).toBe(false);
    fireEvent.click(button("Email me a code"));
    await screen.findByLabelText("Code");
    type("Code", " 123456 ");
    expect(screen.queryByLabelText("Password")).toBeNull();
    fireEvent.click(button("Verify code"));
    // No e-mail in the session: the generic heading; no notice in the answer reads as none.
    expect(await screen.findByRole("heading", { name: "Signed in" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(sent(bridge, "account_request").slice(1, 3)).toEqual([
      { kind: "sendCode", email: "diver@example.test" }, { kind: "verifyCode", email: "diver@example.test", code: " 123456 " }]);
  });

  it("signs out into the sign-in form, the answer replacing the view", async () => {
    await open((request) => Promise.resolve(request.kind === "signOut" ? { configured: true, user: null } : signedIn));
    fireEvent.click(await screen.findByRole("button", { name: "Sign out" }));
    expect(await screen.findByRole("heading", { name: "Sign in" })).toBeTruthy();
    expect(events).toEqual(["u-1", null]);
  });

  it("signs in in the browser: start, polls until signed in, then one cancel", async () => {
    let polls = 0;
    const bridge = await open(() => Promise.resolve(signedOut), (request) => {
      if (request.kind === "start") return Promise.resolve({ id: "flow-1" });
      if (request.kind === "cancel") return Promise.resolve({});
      polls += 1;
      return Promise.resolve(polls < 2 ? { state: "pending" } : { state: "signedIn", account: { configured: true, user: diver } });
    });
    fireEvent.click(await screen.findByRole("button", { name: "Continue with Google" }));
    expect(await screen.findByText("Finish signing in in your browser.")).toBeTruthy();
    expect(await screen.findByRole("heading", { name: "diver@example.test" }, { timeout: 3000 })).toBeTruthy();
    expect(sent(bridge, "desktop_oauth")).toEqual([
      { kind: "start", provider: "google" }, { kind: "poll", id: "flow-1" }, { kind: "poll", id: "flow-1" },
      { kind: "cancel", id: "flow-1" }]);
    const scopes = bridge.sent.filter((call) => call.name === "desktop_oauth").map((call) => call.args!.libraryScope);
    expect(new Set(scopes)).toEqual(new Set([localLibrary().revision]));
    expect(events).toEqual([null, "u-1"]);
  });

  it("cancels a browser sign-in on Cancel and once more when it ends", async () => {
    const bridge = await open(() => Promise.resolve(signedOut), (request) =>
      Promise.resolve(request.kind === "start" ? { id: "flow-2" } : request.kind === "poll" ? { state: "pending" } : {}));
    fireEvent.click(await screen.findByRole("button", { name: "Continue with Apple" }));
    fireEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(button("Continue with Apple").disabled).toBe(false), { timeout: 3000 });
    const cancels = sent(bridge, "desktop_oauth").filter((request) => request.kind === "cancel");
    expect(cancels).toEqual([{ kind: "cancel", id: "flow-2" }, { kind: "cancel", id: "flow-2" }]);
    expect(screen.getByRole("heading", { name: "Sign in" })).toBeTruthy();
  });

  it("shows the native sentence of a browser sign-in that fails", async () => {
    await open(() => Promise.resolve(signedOut), (request) =>
      request.kind === "start" ? Promise.resolve({ id: "flow-3" })
        : request.kind === "poll" ? Promise.reject({ message: "Sign-in was cancelled.", status: null, details: null })
          : Promise.resolve({}));
    fireEvent.click(await screen.findByRole("button", { name: "Continue with Google" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Sign-in was cancelled.");
    expect(button("Continue with Google").disabled).toBe(false);
  });
});
