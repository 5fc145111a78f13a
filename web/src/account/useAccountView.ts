// Who is signed in, for the screens that only name the account: asked when the screen opens and again
// whenever the page hears that the signed-in user changed.

import { useEffect, useState } from "react";
import { accountEvent } from "../frame/welcome/useWelcome";
import { browserPreviewTexts, native } from "../invoke";
import { accountRequest } from "./accountRequest";
import { type AccountView, accountViewOf, notConfiguredSentence } from "./accountView";

/** The account view, or null while it is being read (and outside the shell, where there is none). */
export function useAccountView(): AccountView | null {
  const [view, setView] = useState<AccountView | null>(null);
  useEffect(() => {
    if (!native) return undefined;
    let live = true;
    let asked = 0;
    const ask = () => {
      const mine = ++asked;
      // Only the newest question's answer counts.
      accountRequest({ kind: "status" }).then(accountViewOf).then(
        (read) => live && mine === asked && setView(read),
        () => live && mine === asked && setView(null));
    };
    ask();
    window.addEventListener(accountEvent, ask);
    return () => {
      live = false;
      window.removeEventListener(accountEvent, ask);
    };
  }, []);
  return view;
}

/** The sentence that names the account on the You screen. */
export function accountLine(view: AccountView | null): string {
  if (!native) return browserPreviewTexts.account;
  if (view === null) return "Checking your account…";
  if (!view.configured) return notConfiguredSentence;
  if (!view.user) return "Not signed in";
  return view.user.email ? `Signed in as ${view.user.email}` : "Signed in";
}
