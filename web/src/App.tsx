// The app frame: the root of the front end. It holds the library, shows the view's screen between the
// header and the footer, and carries the banners, the unsaved-changes question and the close guard.

import { Footer } from "./frame/Footer";
import { Header } from "./frame/Header";
import { logbookName, logbookStatus } from "./frame/navigation";
import { StandInBack } from "./frame/NotBuilt";
import { QuestionDialog } from "./frame/QuestionDialog";
import { Screen } from "./frame/Screen";
import { useFrame } from "./frame/useFrame";
import { acceptsDrop, useImportFlow } from "./frame/useImportFlow";
import { useWelcome } from "./frame/welcome/useWelcome";
import { Welcome } from "./frame/welcome/Welcome";
import { browserPreviewTexts, native } from "./invoke";
import { usePreferences } from "./preferences/usePreferences";

const mainClass: Record<string, string> = {
  ContentEditor: "story-workspace-main", Logbook: "logbook-main", Statistics: "statistics-main",
};

export function App() {
  usePreferences(); // every screen renders again when the display preferences change
  const frame = useFrame();
  const { state, navigate, question } = frame;
  const editor = state.view === "ContentEditor";
  const name = logbookName(state.snapshot, state.accountLogbooks);
  const welcome = useWelcome(state.snapshot, state.loaded, frame.account);
  const { syncStatus } = frame.sync;
  const imports = useImportFlow(frame, welcome.show);
  const dropHere = acceptsDrop(state.view);
  const leaveWelcome = (view: "Account" | "Journal") => {
    welcome.complete();
    void navigate(view);
  };

  return (
    <div className={editor ? "app story-workspace" : "app"}>
      {question && <QuestionDialog message={question.message} onAnswer={question.answer} />}
      {!editor && !welcome.show && (
        <Header view={state.view} backView={state.backView} busy={frame.busy.value} loading={state.loading} loaded={state.loaded}
          logbookName={name} logbookStatus={logbookStatus(state.snapshot, welcome.account, syncStatus)} syncStatus={syncStatus}
          onNavigate={(view) => void navigate(view)} />
      )}
      <input ref={imports.input} type="file" className="sr-only" accept=".xml,.uddf,.fit" aria-label="Import dive file"
        onChange={(event) => imports.picked(event.currentTarget.files)} />
      {!native && <p className="browser-notice">{browserPreviewTexts.notice}</p>}
      <main className={mainClass[state.view]}
        onDragOver={(event) => {
          if (dropHere && event.dataTransfer.types.includes("Files")) event.preventDefault();
        }}
        onDrop={(event) => {
          if (!dropHere) return;
          event.preventDefault();
          const file = event.dataTransfer.files[0];
          if (file) void imports.prepare(file);
        }}>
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
        {welcome.show ? (
          <Welcome account={welcome.account} onAccount={() => leaveWelcome("Account")} onLocal={() => leaveWelcome("Journal")} />
        ) : state.loading ? (
          <p className="muted">Opening your library…</p>
        ) : state.loaded ? (
          <StandInBack.Provider value={frame.back}>
            <Screen frame={frame} imports={imports} logbookName={name} syncStatus={syncStatus} />
          </StandInBack.Provider>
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
