// The welcome state of the frame: the flag read once, the account state the frame holds, and the welcome
// completing by itself once the library shows content or a signed-in diver.

import { useCallback, useEffect, useState } from "react";
import type { Snapshot } from "../../library/snapshot";
import type { AccountState } from "../navigation";
import { completesItself, hasContent, readWelcomeFlag, showsWelcome, writeWelcomeFlag } from "./welcome";

export { accountEvent } from "../useAccountState";

export interface WelcomeState {
  show: boolean;
  account: AccountState;
  complete(): void;
}

export function useWelcome(snapshot: Snapshot, loaded: boolean, account: AccountState): WelcomeState {
  const [complete, setComplete] = useState(readWelcomeFlag);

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
