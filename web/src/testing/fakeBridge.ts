// A stand-in for the shell's script bridge that records every call, for tests of code that sends commands.
// Install it before the command wrapper is (re)loaded: the wrapper reads the native flag once, at load.

import { vi } from "vitest";
import type { CloseRequest, QuorvelBridge } from "../invoke";

export interface FakeBridge extends QuorvelBridge {
  /** Every command sent, in order. */
  sent: { name: string; args: Record<string, unknown> | undefined; options: unknown }[];
  /** How each command answers; a command with no entry resolves with null. */
  answers: Map<string, (args: Record<string, unknown> | undefined) => Promise<unknown>>;
  /** Sends a native event to every listener of that event. */
  emit(event: string, payload: unknown): void;
  /** Raises a close request the way the shell does; resolves to whether a handler prevented it. */
  requestClose(): Promise<boolean>;
  destroyed: boolean;
}

export function fakeBridge(): FakeBridge {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const closeHandlers = new Set<(event: CloseRequest) => void | Promise<void>>();
  const bridge: FakeBridge = {
    sent: [],
    answers: new Map(),
    destroyed: false,
    invoke: vi.fn((name: string, args?: Record<string, unknown>, options?: unknown) => {
      bridge.sent.push({ name, args, options });
      const answer = bridge.answers.get(name);
      return answer ? answer(args) : Promise.resolve(null);
    }),
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => void set.delete(handler);
    }),
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    currentWindow: {
      label: "main",
      onCloseRequested: vi.fn(async (handler: (event: CloseRequest) => void | Promise<void>) => {
        closeHandlers.add(handler);
        return () => void closeHandlers.delete(handler);
      }),
      destroy: vi.fn(async () => {
        bridge.destroyed = true;
      }),
    },
    async requestClose() {
      let prevented = false;
      for (const handler of closeHandlers) await handler({ preventDefault: () => void (prevented = true) });
      if (!prevented) await bridge.currentWindow.destroy();
      return prevented;
    },
    app: { name: vi.fn(async () => "Quorvel"), version: vi.fn(async () => "0.1.0") },
  };
  return bridge;
}

/** Puts the bridge on the page, marked as the desktop shell or not, and loads a fresh command wrapper. */
export async function loadWrapper(bridge: FakeBridge, native: boolean): Promise<typeof import("../invoke")> {
  vi.stubGlobal("quorvel", bridge);
  if (native) vi.stubGlobal("__QUORVEL_NATIVE__", true);
  vi.resetModules();
  return import("../invoke");
}
