// The account screen. Signed out it is the sign-in screen: e-mail and password, a code sent by e-mail,
// or the diver's browser with Google or Apple. Signed in it names the user, lists the user's sites, holds
// the logbooks part and the library's cloud sync, and offers sign-out. The answer of every sign-in and of
// sign-out replaces the whole account view; a change of user is announced to the rest of the app.

import { useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "../errors";
import { useScreenAction } from "../frame/useScreenAction";
import { browserPreviewTexts, native } from "../invoke";
import { AccountLogbooks } from "./AccountLogbooks";
import { accountRequest } from "./accountRequest";
import { type AccountView, accountViewOf, announceUser, notConfiguredSentence, siteNames } from "./accountView";
import { type BrowserAttempt, type Provider, startBrowserSignIn } from "./browserSignIn";
import type { AccountProps } from "./screens";
import { SyncSection } from "./SyncSection";

export function Account(props: AccountProps) {
  if (!native) {
    return (
      <section className="account">
        <p className="eyebrow">Account</p>
        <p>{browserPreviewTexts.account}</p>
      </section>
    );
  }
  return <AccountScreen {...props} />;
}

function AccountScreen(props: AccountProps) {
  const { snapshot, busy, onBusy } = props;
  const [view, setView] = useState<AccountView | null>(null);
  const { running, error, setError, run } = useScreenAction(onBusy);
  const announced = useRef<string | null | undefined>(undefined);

  const adopt = useCallback((next: AccountView) => {
    setView(next);
    const userId = next.user?.id ?? null;
    if (announced.current !== userId) announceUser(userId);
    announced.current = userId;
  }, []);

  useEffect(() => {
    let live = true;
    accountRequest({ kind: "status" }).then(accountViewOf).then(
      (read) => live && adopt(read),
      (reason: unknown) => live && setError(failureText(reason)));
    return () => {
      live = false;
    };
  }, [adopt, setError]);

  const disabled = busy || running;
  return (
    <section className="account">
      <p className="eyebrow">Account</p>
      {view === null && !error && <p className="muted">Checking your account…</p>}
      {/* A failed attempt's sentence says the newer thing; the restore's notice gives way to it. */}
      {view?.notice && !error && <p className="error" role="alert">{view.notice}</p>}
      {error && <p className="error" role="alert">{error}</p>}
      {view && !view.configured && <p>{notConfiguredSentence}</p>}
      {view?.configured && !view.user && (
        <SignIn scope={snapshot.revision} disabled={disabled} run={run} setError={setError} onSignedIn={adopt} />
      )}
      {view?.configured && view.user && (
        <>
          <h1>{view.user.email ?? "Signed in"}</h1>
          <Sites userId={view.user.id} />
          <AccountLogbooks snapshot={snapshot} userId={view.user.id} busy={disabled} onBusy={onBusy}
            onDirty={props.onDirty} onSaved={props.onSaved} onSwitchLogbook={props.onSwitchLogbook}
            onLogbooksChanged={props.onLogbooksChanged} />
          {props.syncStatus !== "" && (
            <SyncSection state={props.sync?.state ?? null} busy={disabled} syncing={props.syncing} syncStatus={props.syncStatus}
              onSync={props.onSync} onOpenSyncItem={props.onOpenSyncItem} />
          )}
          <p>
            <button type="button" disabled={disabled}
              onClick={() => void run(async () => adopt(accountViewOf(await accountRequest({ kind: "signOut" }))))}>
              Sign out
            </button>
          </p>
        </>
      )}
    </section>
  );
}

function Sites({ userId }: { userId: string }) {
  const [names, setNames] = useState<string[] | null>(null);
  const [error, setError] = useState("");
  useEffect(() => {
    let live = true;
    setNames(null);
    accountRequest({ kind: "sites" }).then(
      (answer) => live && setNames(siteNames(answer)),
      (reason: unknown) => live && setError(failureText(reason)));
    return () => {
      live = false;
    };
  }, [userId]);
  return (
    <section className="you-resource">
      <h2>Sites</h2>
      {error && <p className="error" role="alert">{error}</p>}
      {names && names.length === 0 && <p className="muted">No sites yet.</p>}
      {names && names.length > 0 && (
        <ul aria-label="Your sites">
          {names.map((name, index) => <li key={`${index}:${name}`}>{name}</li>)}
        </ul>
      )}
    </section>
  );
}

interface SignInProps {
  scope: number;
  disabled: boolean;
  run(operation: () => Promise<void>): Promise<void>;
  setError(sentence: string): void;
  onSignedIn(view: AccountView): void;
}

function SignIn({ scope, disabled, run, setError, onSignedIn }: SignInProps) {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [codeSent, setCodeSent] = useState(false);
  const [attempt, setAttempt] = useState<BrowserAttempt | null>(null);

  // Leaving the screen ends a browser sign-in still waiting.
  const current = useRef<BrowserAttempt | null>(null);
  current.current = attempt;
  useEffect(() => () => current.current?.cancel(), []);

  const signIn = () =>
    run(async () => {
      const answer = codeSent
        ? await accountRequest({ kind: "verifyCode", email, code })
        : await accountRequest({ kind: "signIn", email, password });
      onSignedIn(accountViewOf(answer));
    });
  const sendCode = () =>
    run(async () => {
      await accountRequest({ kind: "sendCode", email });
      setCodeSent(true);
    });
  const browser = (provider: Provider) => {
    setError("");
    const started = startBrowserSignIn(provider, scope);
    setAttempt(started);
    started.done.then(
      (view) => view && onSignedIn(view),
      (reason: unknown) => setError(failureText(reason)),
    ).finally(() => setAttempt((now) => (now === started ? null : now)));
  };

  const waiting = attempt !== null;
  return (
    <>
      <h1>Sign in</h1>
      <form className="account-sign-in" onSubmit={(event) => (event.preventDefault(), void signIn())}>
        <label className="field-label">
          Email
          <input name="email" type="email" autoComplete="username" value={email} onChange={(event) => setEmail(event.target.value)} />
        </label>
        {codeSent ? (
          <label className="field-label">
            Code
            <input name="code" autoComplete="one-time-code" value={code} onChange={(event) => setCode(event.target.value)} />
          </label>
        ) : (
          <label className="field-label">
            Password
            <input name="password" type="password" autoComplete="current-password" value={password}
              onChange={(event) => setPassword(event.target.value)} />
          </label>
        )}
        <p className="row">
          <button type="submit" disabled={disabled || waiting}>{codeSent ? "Verify code" : "Sign in"}</button>
          <button type="button" disabled={disabled || waiting || !email.includes("@")} onClick={() => void sendCode()}>
            Email me a code
          </button>
        </p>
      </form>
      <p className="row">
        <button type="button" disabled={disabled || waiting} onClick={() => browser("google")}>Continue with Google</button>
        <button type="button" disabled={disabled || waiting} onClick={() => browser("apple")}>Continue with Apple</button>
      </p>
      {waiting && (
        <p className="row">
          <span className="muted">Finish signing in in your browser.</span>
          <button type="button" onClick={() => attempt.cancel()}>Cancel</button>
        </p>
      )}
    </>
  );
}
