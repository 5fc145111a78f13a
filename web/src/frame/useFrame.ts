// The frame's controller: its state and flags, loading the library, navigation with its guards, and the
// changes of the active library. Screens reach all of it only through the callbacks built from here.

import { startTransition, useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "../errors";
import { appName, appVersion, invoke, native } from "../invoke";
import type { Invoke } from "../account/sync/roundEntry";
import { libraryApi } from "../library/api";
import { prepareMonthHeadings } from "../library/logbook/filterLogbook";
import type { Snapshot } from "../library/snapshot";
import { startBackgroundAccountSave } from "../publishing/backgroundSave";
import { type EditorSeed, loadWorkingCopyList, storySeed } from "../publishing/editorSeeds";
import { installCloseGuard, installUnloadGuard } from "./closeGuard";
import { storedAccountLogbooks } from "../account/storedAccountLogbooks";
import { forAccountUser, type FrameState, initialFrame, leaveFor, type NavigationExtras, openEditor, openView, returnBack, scrollTarget } from "./frameState";
import { useQuestion } from "./QuestionDialog";
import { frameLogbookSync } from "./logbookSync";
import { accountEvent, useAccountState } from "./useAccountState";
import { useFlag } from "./useFlag";
import { useFrameSync } from "./useSync";
import { isSyncFriendly, type ViewRequest } from "./views";

export const leaveQuestion = "Leave without saving your changes?";
export const loadFailurePrefix = "Could not open your local library: ";
const workingCopiesFailurePrefix = "Could not load your draft working copies: ";

/** The site whose working copies the editors use: the bound site, else "local". */
export const siteOf = (snapshot: Snapshot): string => snapshot.sync.binding?.siteId ?? "local";

export type Navigate = (view: ViewRequest, id?: string, seed?: unknown, extras?: NavigationExtras) => Promise<void>;

export function useFrame() {
  const [state, setState] = useState<FrameState>(() => initialFrame(libraryApi.emptyLibrary));
  const current = useRef(state);
  current.current = state;
  const busy = useFlag();
  const dirty = useFlag();
  const account = useAccountState(state.loaded);
  const accountNow = useRef(account);
  accountNow.current = account;
  const sync = useFrameSync({
    loaded: state.loaded, account, view: state.view, busy, dirty,
    snapshot: () => current.current.snapshot,
    adopt: (snapshot) => {
      // Seen at once by whoever waited for the round, before the frame draws again.
      current.current = { ...current.current, snapshot };
      setState((s) => ({ ...s, snapshot }));
    },
  });
  const { syncing, stopSync, reserveSync, waitForSync } = sync;
  const { question, ask } = useQuestion();

  const update = useCallback((change: (state: FrameState) => FrameState) => setState(change), []);
  const report = useCallback((error: string) => setState((s) => ({ ...s, error })), []);

  /** The start's load, and the banner's "Reload library": the screens give way to "Opening your library…". */
  const reload = useCallback(async () => {
    setState((s) => ({ ...s, loading: true, loaded: false, error: "" }));
    // In a turn of its own while the library comes, rather than in the logbook's first drawing.
    setTimeout(prepareMonthHeadings, 0);
    try {
      const snapshot = await libraryApi.loadLibrary();
      // The screen that shows it is drawn in slices the page can turn between: a large library's first
      // drawing would otherwise hold the page for a tenth of a second and more.
      startTransition(() => setState((s) => ({ ...s, snapshot, loaded: true, loading: false })));
    } catch (reason) {
      setState((s) => ({ ...s, error: loadFailurePrefix + failureText(reason), loading: false }));
    }
  }, []);

  /** A screen's reload: the screen stays, and a failure is its own to show. */
  const refreshed = useCallback(async (): Promise<Snapshot> => {
    const snapshot = await libraryApi.loadLibrary();
    setState((s) => ({ ...s, snapshot }));
    return snapshot;
  }, []);
  const refresh = useCallback(async () => void (await refreshed()), [refreshed]);

  /** Work that must not overlap a round: the controller held and its round stopped first. */
  const reserved = async <T,>(work: () => Promise<T>): Promise<T> => {
    const release = reserveSync();
    try {
      await waitForSync();
      return await work();
    } finally {
      release();
    }
  };
  // A run of the logbook sync, for a screen that needs the logbook synced: the engine's round once someone is
  // signed in and the library is bound to a site, and what it leaves becomes the library shown.
  // It holds the controller and stops its round first, so that two rounds never run over the same records.
  const [logbookSync] = useState(() => {
    const hook = frameLogbookSync({
      invoke: invoke as unknown as Invoke,
      reload: refreshed,
      snapshot: () => current.current.snapshot,
      // The frame's account state, which a session restored at start sets as well as a sign-in does.
      signedIn: () => native && accountNow.current === "signed-in",
    });
    return { ...hook, run: () => reserved(hook.run) };
  });

  const saved = useCallback((snapshot: Snapshot) => setState((s) => ({ ...s, snapshot })), []);

  /** Shows a view without asking: after a confirmed question, or once a screen has saved its changes. */
  const show: Navigate = useCallback(async (view, id, seed, extras) => {
    dirty.set(false);
    const scrollY = window.scrollY;
    setState((s) => leaveFor(s, view, id, scrollY));
    if (native && (view === "Editor" || view === "TripEditor") && id !== undefined) {
      const snapshot = current.current.snapshot;
      try {
        const copies = await loadWorkingCopyList(siteOf(snapshot));
        const editorSeed = storySeed(snapshot, copies, view, id);
        setState((s) => openEditor(s, editorSeed));
      } catch (reason) {
        report(workingCopiesFailurePrefix + failureText(reason));
      }
      return;
    }
    setState((s) => openView(s, { view, id, seed, extras }));
  }, [dirty, report]);

  const navigate: Navigate = useCallback(async (view, id, seed, extras) => {
    if (busy.ref.current) return;
    if (syncing.ref.current && !isSyncFriendly(view) && !(native && (view === "Editor" || view === "TripEditor"))) stopSync();
    if (dirty.ref.current && !(await ask(leaveQuestion))) return;
    await show(view, id, seed, extras);
  }, [ask, busy, dirty, show, stopSync, syncing]);

  /** A stand-in's way back: the view it was opened from, with the same guards as navigation. */
  const back = useCallback(async () => {
    if (busy.ref.current) return;
    if (dirty.ref.current && !(await ask(leaveQuestion))) return;
    dirty.set(false);
    setState(returnBack);
  }, [ask, busy, dirty]);

  /** Opens the content editor on a seed, with the same guards as navigation. */
  const editContent = useCallback(async (seed: EditorSeed) => {
    if (busy.ref.current) return;
    if (seed.kind === "trip") stopSync();
    if (dirty.ref.current && !(await ask(leaveQuestion))) return;
    dirty.set(false);
    setState((s) => openEditor(s, seed));
  }, [ask, busy, dirty, stopSync]);

  useEffect(() => {
    let live = true;
    if (native) {
      Promise.all([appName(), appVersion()]).then(
        ([name, version]) => live && setState((s) => ({ ...s, footerLabel: `${name} · ${version}` })),
        () => {}, // the footer keeps its default label
      );
    }
    void reload();
    let stopGuard = () => {};
    void installCloseGuard({ busy: busy.ref, dirty: dirty.ref, ask, report }).then((stop) => (live ? (stopGuard = stop) : stop()));
    const stopUnloadGuard = installUnloadGuard({ busy: busy.ref, dirty: dirty.ref });
    return () => {
      live = false;
      stopGuard();
      stopUnloadGuard();
    };
  }, [ask, busy.ref, dirty.ref, reload, report]);

  // The bound site's stories marked for it are saved to the account in the background.
  const boundSite = state.snapshot.sync.binding?.siteId ?? null;
  useEffect(() => (native && boundSite ? startBackgroundAccountSave(boundSite) : undefined), [boundSite]);

  // Whoever signs in, the header names their logbooks as last stored; nobody's once signed out.
  useEffect(() => {
    const heard = (event: Event) => {
      const detail: unknown = (event as CustomEvent).detail;
      setState((s) => forAccountUser(s, typeof detail === "string" && detail !== "" ? detail : null, storedAccountLogbooks));
    };
    window.addEventListener(accountEvent, heard);
    return () => window.removeEventListener(accountEvent, heard);
  }, []);

  const { view, selectedDive, trip, gearItem, critter, sighting, preparedImport } = state;
  useEffect(() => {
    window.scrollTo(0, scrollTarget(current.current));
  }, [view, selectedDive, trip, gearItem, critter, sighting, preparedImport]);

  return {
    state, busy, dirty, account, sync, syncing, reserveSync, waitForSync, logbookSync, question, ask, update, report, reload, refresh, refreshed, saved, show, navigate, back, editContent,
  };
}

export type Frame = ReturnType<typeof useFrame>;
