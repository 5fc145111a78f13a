// Browser sign-in from the front end: start a flow, poll it 500 ms after each answer until the native side
// says the diver is signed in (or fails), and cancel it when the diver gives up and once more when the
// attempt ends, whichever way. A cancel that finds no flow is harmless.

import { invoke } from "../invoke";
import { type AccountView, accountViewOf } from "./accountView";

export type Provider = "google" | "apple";

export const pollInterval = 500;

/** The running attempt: `cancel` ends it (its promise then settles with null). */
export interface BrowserAttempt {
  done: Promise<AccountView | null>;
  cancel(): void;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

export function startBrowserSignIn(provider: Provider, libraryScope: number,
  wait: (ms: number) => Promise<void> = (ms) => new Promise((resolve) => setTimeout(resolve, ms))): BrowserAttempt {
  let cancelled = false;
  let finished = false;
  let flowId: string | null = null;
  const send = (request: Record<string, unknown>) => invoke("desktop_oauth", { request, libraryScope });
  const cancelFlow = () => {
    if (flowId !== null) send({ kind: "cancel", id: flowId }).catch(() => undefined);
  };

  const done = (async () => {
    const started = await send({ kind: "start", provider });
    if (!isObject(started) || typeof started.id !== "string") throw new Error("Browser sign-in could not be completed. Try again or use email sign-in.");
    flowId = started.id;
    try {
      for (;;) {
        if (cancelled) return null;
        const answer = await send({ kind: "poll", id: flowId });
        if (cancelled) return null;
        if (isObject(answer) && answer.state === "signedIn") return accountViewOf(answer.account);
        await wait(pollInterval);
      }
    } finally {
      finished = true;
      cancelFlow();
    }
  })();

  return {
    done,
    cancel() {
      if (cancelled || finished) return;
      cancelled = true;
      cancelFlow();
    },
  };
}
