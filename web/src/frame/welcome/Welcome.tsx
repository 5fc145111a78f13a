// The welcome screen: an account or this computer, shown once on an empty library.

import type { AccountState } from "../navigation";

export interface WelcomeProps {
  account: AccountState;
  onAccount(): void;
  onLocal(): void;
}

export function Welcome({ account, onAccount, onLocal }: WelcomeProps) {
  return (
    <section className="desktop-welcome">
      <p className="eyebrow">Desktop logbook</p>
      <h1>Welcome to Quorvel</h1>
      <p>Sign in to sync your logbook, or continue locally on this computer.</p>
      <div className="welcome-options">
        <div className="welcome-option">
          <h2>Use an account</h2>
          <p>Sync your logs across devices. Setup includes an account and a Quorvel site; we’ll guide you through both.</p>
          <button type="button" className="primary" onClick={onAccount}>Sign in / Create account</button>
        </div>
        <div className="welcome-option">
          <h2>Start on this computer</h2>
          <p>
            Import and manage your dives without an account or internet connection. Your logs stay on this computer
            until you connect a library for sync.
          </p>
          <button type="button" onClick={onLocal}>Continue locally</button>
        </div>
      </div>
      {account === "unavailable" && <p>We couldn’t check your account. You can continue locally or try signing in.</p>}
      <p className="muted">You can sign in later and keep the logs you import here.</p>
    </section>
  );
}
