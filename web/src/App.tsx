// The app frame: the root of the front end. It holds the library, shows the view's screen between the
// header and the footer, and carries the banners, the unsaved-changes question and the close guard.

import { Footer } from "./frame/Footer";
import { Header } from "./frame/Header";
import { type AccountState, logbookName, logbookStatus } from "./frame/navigation";
import { QuestionDialog } from "./frame/QuestionDialog";
import { Screen } from "./frame/Screen";
import { useFrame } from "./frame/useFrame";
import { browserPreviewTexts, native } from "./invoke";
import { usePreferences } from "./preferences/usePreferences";

const mainClass: Record<string, string> = {
  ContentEditor: "story-workspace-main", Logbook: "logbook-main", Statistics: "statistics-main",
};

// Not built yet: the account state and the sync status come with the cloud account.
const accountState: AccountState = "unavailable";
const syncStatus = "";

export function App() {
  usePreferences(); // every screen renders again when the display preferences change
  const frame = useFrame();
  const { state, navigate, question } = frame;
  const editor = state.view === "ContentEditor";
  const name = logbookName(state.snapshot, state.accountLogbooks);

  return (
    <div className={editor ? "app story-workspace" : "app"}>
      {question && <QuestionDialog message={question.message} onAnswer={question.answer} />}
      {!editor && (
        <Header view={state.view} backView={state.backView} busy={frame.busy.value} loading={state.loading} loaded={state.loaded}
          logbookName={name} logbookStatus={logbookStatus(state.snapshot, accountState, syncStatus)} syncStatus={syncStatus}
          onNavigate={(view) => void navigate(view)} />
      )}
      {!native && <p className="browser-notice">{browserPreviewTexts.notice}</p>}
      <main className={mainClass[state.view]}>
        {state.error && (
          <div className="error" role="alert">
            {state.error}
            {!frame.dirty.value && (
              <button type="button" onClick={() => void frame.reload()}>
                Reload library
              </button>
            )}
          </div>
        )}
        {state.notice && (
          <div className="notice" role="status">
            {state.notice}
            <button type="button" className="text-button" aria-label="Dismiss import summary"
              onClick={() => frame.update((s) => ({ ...s, notice: "" }))}>
              ×
            </button>
          </div>
        )}
        {(state.view === "ComputerImport" || state.view === "ImportPreview") && (
          <div className="import-target">
            Import into: <strong>{name}</strong>
            <button type="button" className="text-button" onClick={() => void navigate("You")}>
              Change logbook →
            </button>
          </div>
        )}
        {state.loading ? (
          <p className="muted">Opening your library…</p>
        ) : state.loaded ? (
          <Screen frame={frame} logbookName={name} syncStatus={syncStatus} />
        ) : (
          <div className="empty">
            <h2>Your library couldn’t be opened.</h2>
            <p>Reload the library above to try again. Your stored data has not been changed.</p>
          </div>
        )}
      </main>
      {!editor && <Footer label={state.footerLabel} onError={frame.report} />}
    </div>
  );
}
