// The window close guard: a close request is refused while an operation runs, asks first while a screen
// holds unsaved changes, and goes through otherwise. The unload guard keeps the page on a reload meanwhile.

import { failureText } from "../errors";
import { currentWindow, type NativeWindow } from "../invoke";

/** The flags as read at the moment a request arrives. */
export interface GuardFlags {
  busy: { readonly current: boolean };
  dirty: { readonly current: boolean };
}

export interface CloseGuardOptions extends GuardFlags {
  /** Shows the question; resolves to true for "Leave without saving". */
  ask(message: string): Promise<boolean>;
  /** Puts a text in the frame's error banner. */
  report(text: string): void;
}

export const closeQuestion = "You have unsaved changes. Close without saving?";
export const guardFailurePrefix = "Could not enable the window close guard: ";

/**
 * Subscribes to the main window's close request; resolves to the function that ends the subscription.
 * Outside the desktop shell there is no window to guard. A failed subscription is reported, and the
 * window then closes without asking.
 */
export async function installCloseGuard(
  { busy, dirty, ask, report }: CloseGuardOptions,
  window: NativeWindow | null = currentWindow(),
): Promise<() => void> {
  if (!window) return () => {};
  try {
    return await window.onCloseRequested((event) => {
      if (busy.current) {
        event.preventDefault();
        return;
      }
      if (!dirty.current) return;
      event.preventDefault();
      // Not awaited: the shell waits for its handlers, and the question may stay open for long.
      void ask(closeQuestion).then((leave) => (leave ? window.destroy() : undefined)).catch((reason) => report(failureText(reason)));
    });
  } catch (reason) {
    report(guardFailurePrefix + failureText(reason));
    return () => {};
  }
}

/** Cancels unloading the page (a reload, or the browser preview's tab) while busy or dirty; returns its removal. */
export function installUnloadGuard({ busy, dirty }: GuardFlags, target: Window = window): () => void {
  const guard = (event: BeforeUnloadEvent) => {
    if (!busy.current && !dirty.current) return;
    event.preventDefault();
    event.returnValue = ""; // older engines keep the page only when a value is set
  };
  target.addEventListener("beforeunload", guard);
  return () => target.removeEventListener("beforeunload", guard);
}
