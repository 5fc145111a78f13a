// The welcome: its rules as tables, then the frame over a fake bridge on an empty library.

import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { localLibrary } from "../../library/fixtures/library";
import type { Snapshot } from "../../library/snapshot";
import { type FakeBridge, fakeBridge, loadWrapper } from "../../testing/fakeBridge";
import { accountStateOf, hasContent, readWelcomeFlag, showsWelcome, welcomeKey, writeWelcomeFlag } from "./welcome";

function emptyLibrary(): Snapshot {
  return {
    ...localLibrary(), records: [], drafts: [], trips: [], tripDrafts: [], gear: [], gearServices: [], critters: [], sightings: [],
  };
}

afterEach(() => window.localStorage.clear());

describe("welcome rules", () => {
  it.each([
    ["nothing", {}, false],
    ["one dive", { records: localLibrary().records.slice(0, 1) }, true],
    ["one trip", { trips: localLibrary().trips }, true],
    ["one sighting", { sightings: localLibrary().sightings }, true],
    ["a service entry", { gearServices: localLibrary().gearServices }, true],
    ["an account logbook", { logbook: { ...localLibrary().logbook!, origin: "account" as const } }, true],
    ["a missing logbook", { logbook: null }, false],
  ])("a library with %s: content is as given", (_, change, content) => {
    expect(hasContent({ ...emptyLibrary(), ...change } as Snapshot)).toBe(content);
  });

  it.each([
    [{ loaded: true, complete: false, content: false, account: "checking" }, true],
    [{ loaded: true, complete: false, content: false, account: "unavailable" }, true],
    [{ loaded: true, complete: false, content: false, account: "signed-in" }, false],
    [{ loaded: true, complete: false, content: true, account: "signed-out" }, false],
    [{ loaded: true, complete: true, content: false, account: "signed-out" }, false],
    [{ loaded: false, complete: false, content: false, account: "checking" }, false],
  ] as const)("shows the welcome for %o: %s", (inputs, shows) => {
    expect(showsWelcome(inputs)).toBe(shows);
  });

  it("reads only \"complete\" as done, and survives storage that fails", () => {
    for (const [value, done] of [["complete", true], ["yes", false], [null, false]] as const) {
      window.localStorage.clear();
      if (value !== null) window.localStorage.setItem(welcomeKey, value);
      expect(readWelcomeFlag()).toBe(done);
    }
    const broken = () => { throw new Error("denied"); };
    expect(readWelcomeFlag(broken)).toBe(false);
    expect(() => writeWelcomeFlag(broken)).not.toThrow();
  });

  it("reads the status answer's user", () => {
    expect([accountStateOf({ user: { id: "u1" } }), accountStateOf({ user: null }), accountStateOf(null)]).toEqual(["signed-in", "signed-out", "signed-out"]);
  });
});

async function start(library: Snapshot, status: () => Promise<unknown>): Promise<FakeBridge> {
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  const bridge = fakeBridge();
  bridge.answers.set("load_library", async () => structuredClone(library));
  bridge.answers.set("account_request", status);
  await loadWrapper(bridge, true);
  const { App } = await import("../../App");
  render(<App />);
  return bridge;
}

const welcomeShown = () => document.querySelector(".desktop-welcome") !== null;

describe("the welcome in the frame", () => {
  it("shows on an empty library while the account is checked, without the header; Continue locally ends it", async () => {
    let answer: (value: unknown) => void = () => {};
    const bridge = await start(emptyLibrary(), () => new Promise((resolve) => (answer = resolve)));
    await screen.findByRole("heading", { name: "Welcome to Quorvel" });
    expect(screen.queryByRole("banner")).toBeNull();
    // The status request may follow the heading by a render under load.
    await waitFor(() => {
      const status = bridge.sent.find((call) => call.name === "account_request");
      expect(status?.args?.request).toEqual({ kind: "status" });
    });
    act(() => answer({ user: null }));
    fireEvent.click(screen.getByRole("button", { name: "Continue locally" }));
    await waitFor(() => expect(welcomeShown()).toBe(false));
    expect(screen.getByRole("banner")).toBeTruthy();
    expect(window.localStorage.getItem(welcomeKey)).toBe("complete");
  });

  it("says when the account could not be checked", async () => {
    await start(emptyLibrary(), () => Promise.reject("This part of Quorvel is not built yet."));
    await screen.findByText("We couldn’t check your account. You can continue locally or try signing in.", {});
    expect(screen.getByRole("button", { name: "Sign in / Create account" })).toBeTruthy();
  });

  it("never shows on a library with a dive, and writes the flag at once", async () => {
    await start({ ...emptyLibrary(), records: localLibrary().records.slice(0, 1) }, () => Promise.resolve({ user: null }));
    await waitFor(() => expect(window.localStorage.getItem(welcomeKey)).toBe("complete"));
    expect(welcomeShown()).toBe(false);
    expect(screen.getByRole("banner")).toBeTruthy();
  });

  it("ends when the account event signs the diver in, whatever the status answer says later", async () => {
    let answer: (value: unknown) => void = () => {};
    const bridge = await start(emptyLibrary(), () => new Promise((resolve) => (answer = resolve)));
    await screen.findByRole("heading", { name: "Welcome to Quorvel" });
    // The frame listens for the event from the same effect that sends the status request, which can
    // follow the heading by a render under load: an event sent before it would be heard by nobody.
    await waitFor(() => expect(bridge.sent.some((call) => call.name === "account_request")).toBe(true));
    act(() => void window.dispatchEvent(new CustomEvent("quorvel:account-changed", { detail: "user-1" })));
    await waitFor(() => expect(welcomeShown()).toBe(false));
    expect(window.localStorage.getItem(welcomeKey)).toBe("complete");
    await act(async () => answer({ user: null }));
    expect(welcomeShown()).toBe(false);
  });

  it("stays away once the flag is written", async () => {
    window.localStorage.setItem(welcomeKey, "complete");
    await start(emptyLibrary(), () => Promise.resolve({ user: null }));
    await screen.findByRole("banner", {});
    expect(welcomeShown()).toBe(false);
  });
});
