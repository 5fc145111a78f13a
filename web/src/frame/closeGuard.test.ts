// The window close guard and the unload guard: every branch of a close request, a failed subscription,
// and no guard outside the desktop shell.

import { describe, expect, it, vi } from "vitest";
import type { CloseRequest, NativeWindow } from "../invoke";
import { fakeBridge } from "../testing/fakeBridge";
import { closeQuestion, installCloseGuard, installUnloadGuard } from "./closeGuard";

function guarded(flags: { busy?: boolean; dirty?: boolean }, answer = false) {
  const bridge = fakeBridge();
  const busy = { current: flags.busy ?? false };
  const dirty = { current: flags.dirty ?? false };
  const ask = vi.fn(async () => answer);
  const report = vi.fn();
  const installed = installCloseGuard({ busy, dirty, ask, report }, bridge.currentWindow);
  return { bridge, busy, dirty, ask, report, installed };
}

/** Lets the answer of the question and the destroy after it settle. */
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("a close request", () => {
  it("while busy is refused, and nothing is asked or shown", async () => {
    const { bridge, ask, report, installed } = guarded({ busy: true, dirty: true });
    await installed;
    expect(await bridge.requestClose()).toBe(true);
    await settled();
    expect(ask).not.toHaveBeenCalled();
    expect(report).not.toHaveBeenCalled();
    expect(bridge.destroyed).toBe(false);
  });

  it("while dirty is refused and asks; the window is destroyed only after \"Leave without saving\"", async () => {
    const stay = guarded({ dirty: true }, false);
    await stay.installed;
    expect(await stay.bridge.requestClose()).toBe(true);
    await settled();
    expect(stay.ask).toHaveBeenCalledWith(closeQuestion);
    expect(closeQuestion).toBe("You have unsaved changes. Close without saving?");
    expect(stay.bridge.destroyed).toBe(false);

    const leave = guarded({ dirty: true }, true);
    await leave.installed;
    expect(await leave.bridge.requestClose()).toBe(true);
    await settled();
    expect(leave.bridge.destroyed).toBe(true);
  });

  it("with neither flag goes through at once", async () => {
    const { bridge, ask, installed } = guarded({});
    await installed;
    expect(await bridge.requestClose()).toBe(false);
    expect(ask).not.toHaveBeenCalled();
    expect(bridge.destroyed).toBe(true);
  });

  it("reads the flags of the moment it arrives", async () => {
    const { bridge, busy, dirty, ask, installed } = guarded({});
    await installed;
    busy.current = true;
    expect(await bridge.requestClose()).toBe(true);
    busy.current = false;
    dirty.current = true;
    expect(await bridge.requestClose()).toBe(true);
    await settled();
    expect(ask).toHaveBeenCalledTimes(1);
  });

  it("is no longer guarded once the subscription has ended", async () => {
    const { bridge, installed } = guarded({ busy: true });
    (await installed)();
    expect(await bridge.requestClose()).toBe(false);
  });
});

describe("installing the guard", () => {
  it("reports a failed subscription in the banner; the window then closes without asking", async () => {
    const report = vi.fn();
    const window: NativeWindow = {
      label: "main",
      onCloseRequested: () => Promise.reject("Command plugin:window|close_requested not allowed by ACL"),
      destroy: vi.fn(async () => {}),
    };
    const stop = await installCloseGuard({ busy: { current: true }, dirty: { current: true }, ask: vi.fn(), report }, window);
    expect(report).toHaveBeenCalledWith(
      "Could not enable the window close guard: Command plugin:window|close_requested not allowed by ACL");
    expect(() => stop()).not.toThrow();
  });

  it("outside the desktop shell subscribes to nothing", async () => {
    const report = vi.fn();
    const stop = await installCloseGuard({ busy: { current: true }, dirty: { current: true }, ask: vi.fn(), report }, null);
    expect(report).not.toHaveBeenCalled();
    expect(() => stop()).not.toThrow();
  });

  it("reports a failed destroy after the diver chose to leave", async () => {
    const handlers: ((event: CloseRequest) => void)[] = [];
    const report = vi.fn();
    const window: NativeWindow = {
      label: "main",
      onCloseRequested: async (handler) => (handlers.push(handler as (event: CloseRequest) => void), () => {}),
      destroy: () => Promise.reject("The window is gone."),
    };
    await installCloseGuard({ busy: { current: false }, dirty: { current: true }, ask: async () => true, report }, window);
    handlers[0]!({ preventDefault() {} });
    await settled();
    expect(report).toHaveBeenCalledWith("The window is gone.");
  });
});

describe("the unload guard", () => {
  const unload = () => {
    const event = new Event("beforeunload", { cancelable: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
  };

  it.each([
    [{ busy: false, dirty: false }, false], [{ busy: true, dirty: false }, true], [{ busy: false, dirty: true }, true],
  ])("with %o cancels the unload: %s", (flags, cancelled) => {
    const stop = installUnloadGuard({ busy: { current: flags.busy }, dirty: { current: flags.dirty } });
    expect(unload()).toBe(cancelled);
    stop();
    expect(unload()).toBe(false);
  });
});
