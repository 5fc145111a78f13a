// The header: the brand, the main navigation and the actions (logbook, cloud sync, import, You).
// Everything that changes the screen is disabled while an operation runs.

import { native } from "../invoke";
import { activeHeaderAction, activeNavButton, type HeaderAction, navigationLabels, syncDot } from "./navigation";
import type { BackView, View, ViewRequest } from "./views";

export interface HeaderProps {
  view: View;
  backView: BackView;
  busy: boolean;
  loading: boolean;
  loaded: boolean;
  logbookName: string;
  logbookStatus: string;
  syncStatus: string;
  onNavigate(view: ViewRequest): void;
}

const icons: Record<HeaderAction, React.JSX.Element> = {
  "Cloud sync": <path d="M7 18h10.5a4 4 0 0 0 .6-7.95A6 6 0 0 0 6.4 9.1 4.5 4.5 0 0 0 7 18Z" />,
  "Import dives": <path d="M12 5v14M5 12h14" />,
  You: (
    <>
      <circle cx="12" cy="8" r="4" />
      <path d="M4.5 20a7.5 7.5 0 0 1 15 0" />
    </>
  ),
};

function Icon({ action }: { action: HeaderAction }) {
  return (
    <svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true">
      {icons[action]}
    </svg>
  );
}

export function Header(props: HeaderProps) {
  const { view, backView, busy, loading, loaded, logbookName, logbookStatus, syncStatus, onNavigate } = props;
  const marked = activeNavButton(view, backView);
  const area = activeHeaderAction(view);
  const dot = syncDot(syncStatus);
  const areaProps = (action: HeaderAction) =>
    area === action ? { className: "header-icon active", "aria-current": "page" as const } : { className: "header-icon" };

  return (
    <header className="app-header">
      <button type="button" className="brand" aria-label="Quorvel Journal" onClick={() => onNavigate("Journal")}>
        <span className="brand-diver" />
        Quorv<span className="brand-dot">e</span>l
      </button>
      <nav aria-label="Main navigation">
        {navigationLabels.map((label) => (
          <button
            key={label}
            type="button"
            title={label}
            disabled={busy}
            className={marked === label ? "active" : undefined}
            onClick={() => onNavigate(label)}
          >
            {label}
          </button>
        ))}
      </nav>
      <div className="header-actions" role="group" aria-label="Your account and imports">
        {loaded && !loading && (
          <button
            type="button"
            className="header-logbook"
            disabled={busy}
            title={`Current logbook: ${logbookName}. ${logbookStatus}. Open You to manage it.`}
            onClick={() => onNavigate("You")}
          >
            <span>{logbookName}</span>
            <span>{logbookStatus}</span>
          </button>
        )}
        <button type="button" {...areaProps("Cloud sync")} aria-label="Cloud sync" title={syncStatus || "Cloud sync"}
          onClick={() => onNavigate("Account")}>
          <Icon action="Cloud sync" />
          {dot && <span className={`cloud-sync-dot ${dot}`} />}
          {dot && <span className="sr-only" role="status">{syncStatus}</span>}
        </button>
        <button type="button" {...areaProps("Import dives")} aria-label="Import dives" title="Import dives"
          disabled={busy || loading || !loaded || !native} onClick={() => onNavigate("ComputerImport")}>
          <Icon action="Import dives" />
        </button>
        <button type="button" {...areaProps("You")} aria-label="You" title="You" onClick={() => onNavigate("You")}>
          <Icon action="You" />
        </button>
      </div>
    </header>
  );
}
