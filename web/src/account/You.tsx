// The You screen: display preferences and the logbooks of this computer. The account overview belongs
// to the account subsystem and is not built yet.

import { notBuiltSentence } from "../frame/NotBuilt";
import { LogbookSection } from "../library/LogbookSection";
import { DisplayPreferencesSection } from "../preferences/DisplayPreferencesSection";
import type { AccountAreaProps } from "./screens";

export function You(props: AccountAreaProps) {
  const { snapshot, busy, onBusy, onDirty, onSaved, onLocalLogbook, onBackups } = props;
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
        <p className="muted">{notBuiltSentence}</p>
      </section>
    </div>
  );
}
