// How the frame sees the account: checked once the library has loaded, then whatever the account event
// says. The welcome, the header's logbook status and the cloud sync all read it.

import { useEffect, useState } from "react";
import { accountRequest } from "../account/accountRequest";
import { native } from "../invoke";
import type { AccountState } from "./navigation";
import { accountStateOf, accountStateOfEvent } from "./welcome/welcome";

export const accountEvent = "quorvel:account-changed";

export function useAccountState(loaded: boolean): AccountState {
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
  return account;
}
