// The welcome state of the frame: the flag read once, the account state from the status request and the
// account event, and the welcome completing by itself once the library shows content or a signed-in diver.

import { useCallback, useEffect, useState } from "react";
import { accountRequest } from "../../account/accountRequest";
import { native } from "../../invoke";
import type { Snapshot } from "../../library/snapshot";
import type { AccountState } from "../navigation";
import { accountStateOf, accountStateOfEvent, completesItself, hasContent, readWelcomeFlag, showsWelcome, writeWelcomeFlag } from "./welcome";

export const accountEvent = "quorvel:account-changed";

export interface WelcomeState {
  show: boolean;
  account: AccountState;
  complete(): void;
}

export function useWelcome(snapshot: Snapshot, loaded: boolean): WelcomeState {
  const [complete, setComplete] = useState(readWelcomeFlag);
  const [account, setAccount] = useState<AccountState>("checking");

  useEffect(() => {
    if (!loaded) return undefined;
    let heard = false;
    let live = true;
    const listener = (event: Event) => {
      heard = true;
      setAccount(accountStateOfEvent((event as CustomEvent).detail));
    };
    window.addEventListener(accountEvent, listener);
    if (native) {
      // The event wins: a status answer that arrives after it tells nothing newer.
      accountRequest({ kind: "status" }).then(
        (answer) => live && !heard && setAccount(accountStateOf(answer)),
        () => live && !heard && setAccount("unavailable"));
    } else if (!heard) {
      setAccount("signed-out");
    }
    return () => {
      live = false;
      window.removeEventListener(accountEvent, listener);
    };
  }, [loaded]);

  const markComplete = useCallback(() => {
    setComplete(true);
    writeWelcomeFlag();
  }, []);

  const inputs = { loaded, complete, content: hasContent(snapshot), account };
  const selfComplete = completesItself(inputs);
  useEffect(() => {
    if (selfComplete) markComplete();
  }, [selfComplete, markComplete]);

  return { show: showsWelcome(inputs), account, complete: markComplete };
}
