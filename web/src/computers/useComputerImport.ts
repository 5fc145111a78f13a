// The state and the actions of the dive computers screen. One action runs at a time; the frame is told
// through onBusy, which keeps the diver from leaving or closing the window meanwhile.

import { useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "../errors";
import { invoke, native } from "../invoke";
import type { DiveRecord } from "../library/model";
import { downloadForReview, prepareReview } from "./computerDownload";
import {
  type Action, cancelledDownload, chooseComputerFirst, type Clock, type Computer, type ModelInfo, type ReviewSummary,
  type SavedDownload, type TestReport, type WriteMode, unreadableReview,
} from "./computerScreenRules";
import type { ImportResult } from "./importAnswer";

export interface ComputerImportHost {
  records: DiveRecord[];
  onBusy(flag: boolean): void;
  onReview(input: ImportResult, fileName: string): Promise<void>;
}

export const cancelFailed = "Could not cancel the connection. Wait for it to finish or time out before trying again.";

const pendingReview = () => invoke("pending_computer_review") as Promise<ReviewSummary | null>;

export function useComputerImport(host: ComputerImportHost) {
  const [models, setModels] = useState<ModelInfo[]>([]);
  const [saved, setSaved] = useState<SavedDownload | null>(null);
  const [checking, setChecking] = useState(native);
  const [confirmDiscard, setConfirmDiscard] = useState(false);
  const [computers, setComputers] = useState<Computer[]>([]);
  const [experimental, setExperimental] = useState(false);
  const [action, setAction] = useState<Action | null>(null);
  const [clock, setClock] = useState<Clock | null>(null);
  const [reports, setReports] = useState<TestReport[]>([]);
  const [selectedId, setSelectedId] = useState("");
  const [mode, setMode] = useState<"new" | "all">("new");
  const [progress, setProgress] = useState<number | null>(null);
  const [error, setError] = useState("");
  const [scanned, setScanned] = useState(false);
  const [cancelling, setCancelling] = useState(false);

  const running = useRef(false);
  const cancelRequested = useRef(false);
  const controller = useRef<AbortController | null>(null);
  const latest = useRef({ host, saved, computers, selectedId, mode, experimental });
  latest.current = { host, saved, computers, selectedId, mode, experimental };

  useEffect(() => {
    if (!native) return;
    let open = true;
    invoke("computer_models").then((answer) => open && setModels(answer as ModelInfo[]), () => {});
    pendingReview()
      .then((answer) => open && setSaved(answer), (reason: unknown) => {
        if (!open) return;
        setError(failureText(reason));
        setSaved(unreadableReview(reason));
      })
      .finally(() => open && setChecking(false));
    return () => void (open = false);
  }, []);

  /** A fresh controller for a download or a preparation, current until it is over. */
  const withController = useCallback(async <T>(work: (current: AbortController) => Promise<T>): Promise<T> => {
    const current = new AbortController();
    controller.current = current;
    try {
      return await work(current);
    } finally {
      if (controller.current === current) controller.current = null;
    }
  }, []);

  const steps: Record<Action, () => Promise<void>> = {
    resume: async () => {
      const { saved: review, host: { records, onReview } } = latest.current;
      if (!review) throw new Error("No saved download is available.");
      const loaded = await invoke("load_computer_review", { token: review.token }) as { computer: Computer; download: unknown };
      const result = await withController((current) => prepareReview(loaded.download, loaded.computer, records, current.signal));
      await onReview(result, `${loaded.computer.maker} ${loaded.computer.model} saved download`);
    },
    discard: async () => {
      const review = latest.current.saved;
      if (review) await invoke("discard_computer_review", { token: review.token });
      setSaved(null);
      setConfirmDiscard(false);
    },
    scan: async () => {
      setClock(null);
      setReports([]);
      const found = await invoke("scan_computers", { includeExperimental: latest.current.experimental }) as Computer[];
      if (cancelRequested.current) throw new Error("Scan cancelled.");
      setComputers(found);
      setSelectedId(found[0]?.id ?? "");
      setScanned(true);
    },
    "test-acknowledged": () => runTest("acknowledged"),
    "test-flow-controlled": () => runTest("flow-controlled"),
    "clock-read": () => runClock("read_computer_clock"),
    "clock-set": () => runClock("set_computer_clock"),
    download: async () => {
      const { computers: list, selectedId: id, mode: chosen, host: { records, onReview } } = latest.current;
      const computer = list.find((entry) => entry.id === id);
      if (!computer) throw new Error(chooseComputerFirst);
      let result: ImportResult;
      try {
        result = await withController((current) =>
          downloadForReview({ computer, mode: chosen, records, controller: current, onProgress: setProgress }));
      } catch (reason) {
        // Whatever the cancel interrupted, the diver asked for it: say so, not what it broke.
        throw cancelRequested.current ? new Error(cancelledDownload) : reason;
      }
      if (cancelRequested.current) throw new Error(cancelledDownload);
      await onReview(result, `${computer.maker} ${computer.model} Bluetooth download`);
    },
  };

  async function runTest(writeMode: WriteMode) {
    const id = latest.current.selectedId;
    if (!id) throw new Error(chooseComputerFirst);
    setReports((list) => list.filter((report) => report.mode !== writeMode));
    const report = await invoke("test_computer_download", { id, writeMode }) as TestReport;
    setReports((list) => [...list.filter((entry) => entry.mode !== writeMode), report]);
  }

  async function runClock(command: "read_computer_clock" | "set_computer_clock") {
    const id = latest.current.selectedId;
    if (!id) throw new Error(chooseComputerFirst);
    setClock(null);
    setClock(await invoke(command, { id }) as Clock);
  }

  const run = (next: Action) => {
    if (running.current) return;
    running.current = true;
    cancelRequested.current = false;
    setAction(next);
    latest.current.host.onBusy(true);
    setError("");
    setProgress(null);
    setCancelling(false);
    void steps[next]()
      .catch(async (reason: unknown) => {
        setError(failureText(reason));
        // A download saved before its failure waits as a saved review; show it, or the token of one
        // that cannot be read, which is what refused the download.
        if (next === "download") {
          await pendingReview().then(setSaved, (again: unknown) => {
            const unreadable = unreadableReview(again);
            if (unreadable) setSaved(unreadable);
          });
        }
      })
      .finally(() => {
        running.current = false;
        setAction(null);
        latest.current.host.onBusy(false);
        setCancelling(false);
      });
  };

  const cancel = () => {
    cancelRequested.current = true;
    setCancelling(true);
    controller.current?.abort();
    invoke("cancel_computer_download").catch(() => {
      setError(cancelFailed);
      setCancelling(false);
    });
  };

  const chooseExperimental = (flag: boolean) => {
    setExperimental(flag);
    setComputers([]);
    setSelectedId("");
    setClock(null);
    setReports([]);
    setScanned(false);
  };

  const choose = (id: string) => {
    setSelectedId(id);
    setClock(null);
    setReports([]);
    setError("");
  };

  const askDiscard = (flag: boolean) => setConfirmDiscard(flag);

  return {
    models, saved, checking, confirmDiscard, computers, experimental, action, clock, reports, selectedId, mode, progress,
    error, scanned, cancelling, run, cancel, chooseExperimental, choose, setMode, askDiscard,
  };
}

export type ComputerImportState = ReturnType<typeof useComputerImport>;
