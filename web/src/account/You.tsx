// The You screen: display preferences, the logbooks of this computer, backups, and the account it is
// signed in to, which opens the account screen.

import { LogbookSection } from "../library/LogbookSection";
import { DisplayPreferencesSection } from "../preferences/DisplayPreferencesSection";
import type { AccountAreaProps } from "./screens";
import { accountLine, useAccountView } from "./useAccountView";

export function You(props: AccountAreaProps) {
  const { snapshot, busy, onBusy, onDirty, onSaved, onLocalLogbook, onBackups } = props;
  const account = useAccountView();
  return (
    <div className="you">
      <p className="eyebrow">You</p>
      <h1>{props.logbookName}</h1>
      <LogbookSection
        // a new logbook starts the section afresh: nothing typed for the old one stays
        key={snapshot.logbook?.id ?? "none"}
        snapshot={snapshot}
        busy={busy}
        onBusy={onBusy}
        onDirty={onDirty}
        onSaved={onSaved}
        onLocalLogbook={onLocalLogbook}
      />
      <DisplayPreferencesSection />
      <section className="you-resource">
        <h2>Backups</h2>
        <button type="button" disabled={busy} onClick={onBackups}>
          Backups →
        </button>
      </section>
      <section className="you-resource">
        <h2>Account</h2>
        <p className="muted">{accountLine(account)}</p>
        <button type="button" disabled={busy} onClick={props.onSync}>
          Account →
        </button>
      </section>
    </div>
  );
}
