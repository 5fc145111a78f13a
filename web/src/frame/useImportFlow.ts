// The frame's import flow: a dive log file picked or dropped is checked, read by a worker of its own, planned
// against the active library and shown for review; the review's import, decisions, refresh and cancel end
// here. Nothing reaches the library before the diver presses "Import".

import { useCallback, useRef } from "react";
import { checkImportFile } from "../computers/importFileCheck";
import type { ImportResult } from "../computers/importAnswer";
import type { PreparedImport } from "../computers/ImportPreview";
import { buildImportPlan, type ImportDecisions } from "../computers/importReview";
import { runImportWorker, stoppedMessage } from "../computers/importWorkers";
import { failureText } from "../errors";
import { browserPreviewTexts, native } from "../invoke";
import { libraryApi } from "../library/api";
import type { Snapshot } from "../library/snapshot";
import { importCommitted, importDropped, importShown } from "./frameState";
import type { Frame } from "./useFrame";
import type { View } from "./views";

export const leaveForImportQuestion = "Leave your unsaved changes and import dives?";
export const syncFinishingNotice = "Finishing the current sync checkpoint before preparing your import…";
export const readingNotice = "Reading your dive export…";
export const workerFailure = "The dive importer could not read this file. Your library has not changed.";

/** Views whose own screen takes a dropped file, so the frame leaves the drop to them. */
const dropExcluded = new Set<View>([
  "ContentEditor", "Editor", "TripEditor", "GearEdit", "GearService", "GearUsage", "CritterEdit", "SightingEdit",
]);
// "TripEdit" never shows as a view of its own; it opens the content editor, which is excluded above.

export const acceptsDrop = (view: View): boolean => !dropExcluded.has(view);

/** The file's bytes read by the file-import worker, moved to it rather than copied. */
async function readFile(file: File): Promise<ImportResult> {
  const bytes = await file.arrayBuffer();
  const answer = await runImportWorker("file-import", { bytes, name: file.name }, [bytes]);
  if ("result" in answer) return answer.result;
  throw new Error(answer.error === stoppedMessage ? workerFailure : answer.error);
}

export function useImportFlow(frame: Frame, welcomeShown: boolean) {
  const { busy, dirty, syncing, update, report, ask, waitForSync } = frame;
  const current = useRef(frame.state);
  current.current = frame.state;
  const version = useRef(0);
  const input = useRef<HTMLInputElement>(null);

  /** Plans the import on the snapshot and asks what its inventory would add. */
  const plan = useCallback(async (snapshot: Snapshot, payload: ImportResult, decisions: ImportDecisions = {}, included: string[] = []) => {
    const built = buildImportPlan(snapshot, payload, decisions, included);
    return { plan: built, inventory: await libraryApi.reviewImportInventory(built) };
  }, []);

  const show = useCallback((prepared: Omit<PreparedImport, "version">) => {
    version.current += 1;
    dirty.set(true);
    update((s) => importShown(s, { ...prepared, version: version.current }));
  }, [dirty, update]);

  const prepare = useCallback(async (file: File) => {
    const state = current.current;
    if (busy.ref.current || state.loading || !state.loaded || welcomeShown) return;
    if (dirty.ref.current && !(await ask(leaveForImportQuestion))) return;
    if (!native) {
      report(browserPreviewTexts.fileImport);
      return;
    }
    busy.set(true);
    update((s) => ({ ...s, error: "", notice: syncing.ref.current ? syncFinishingNotice : readingNotice }));
    try {
      const snapshot = await waitForSync();
      update((s) => ({ ...s, notice: readingNotice }));
      const check = checkImportFile(file.name, file.size);
      if ("error" in check) throw new Error(check.error);
      const payload = await readFile(file);
      show({ ...(await plan(snapshot, payload)), fileName: file.name });
    } catch (reason) {
      update((s) => ({ ...s, error: failureText(reason), notice: "" }));
    } finally {
      busy.set(false);
    }
  }, [ask, busy, dirty, plan, report, show, syncing, update, waitForSync, welcomeShown]);

  /** The dive computers screen hands over a finished download. */
  const review = useCallback(async (payload: ImportResult, fileName: string) => {
    show({ ...(await plan(current.current.snapshot, payload)), fileName });
  }, [plan, show]);

  const guarded = useCallback(async (work: (prepared: PreparedImport) => Promise<void>) => {
    const prepared = current.current.preparedImport;
    if (!prepared || busy.ref.current || syncing.ref.current) return;
    busy.set(true);
    try {
      await work(prepared);
    } finally {
      busy.set(false);
    }
  }, [busy, syncing]);

  const commit = useCallback(() => guarded(async (prepared) => {
    update((s) => ({ ...s, reviewError: "" }));
    try {
      const committed = await libraryApi.commitImportPlan(current.current.snapshot, prepared.plan);
      dirty.set(false);
      const updated = prepared.plan.entries.filter((entry) => entry.status === "updated").length;
      update((s) => importCommitted(s, committed.snapshot, committed.changedRecords[0]?.id ?? null, committed.added, updated));
    } catch (reason) {
      update((s) => ({ ...s, reviewError: failureText(reason) }));
    }
  }), [dirty, guarded, update]);

  /** Rebuilds the plan with the diver's decisions; a refusal goes back to the review screen. */
  const decide = useCallback(async (decisions: ImportDecisions, included: string[]) => {
    let failure: unknown = null;
    await guarded(async (prepared) => {
      try {
        const next = await plan(current.current.snapshot, prepared.plan.incoming, decisions, included);
        update((s) => (s.preparedImport?.version === prepared.version ? { ...s, preparedImport: { ...prepared, ...next } } : s));
      } catch (reason) {
        failure = reason;
      }
    });
    if (failure !== null) throw failure;
  }, [guarded, plan, update]);

  const refresh = useCallback(() => guarded(async (prepared) => {
    try {
      const snapshot = await libraryApi.loadLibrary();
      const next = await plan(snapshot, prepared.plan.incoming);
      version.current += 1;
      update((s) => ({ ...s, snapshot, reviewError: "", preparedImport: { ...prepared, ...next, version: version.current } }));
    } catch (reason) {
      update((s) => ({ ...s, reviewError: failureText(reason) }));
    }
  }), [guarded, plan, update]);

  const cancel = useCallback(() => {
    dirty.set(false);
    update(importDropped);
  }, [dirty, update]);

  /** Opens the file picker; the value is reset first, so the same file can be picked twice in a row. */
  const pick = useCallback(() => {
    if (!input.current) return;
    input.current.value = "";
    input.current.click();
  }, []);

  const picked = useCallback((files: FileList | null) => {
    const file = files?.[0];
    if (file) void prepare(file);
  }, [prepare]);

  return { input, pick, picked, prepare, review, commit, decide, refresh, cancel };
}

export type ImportFlow = ReturnType<typeof useImportFlow>;
