// A download from a dive computer up to the import payload: the command with its progress events, then the
// computer-import worker over what it returned. Both stop at the abort of the controller they are given.

import { invoke, listen } from "../invoke";
import type { DiveRecord } from "../library/model";
import type { ImportResult } from "./importAnswer";
import { runImportWorker } from "./importWorkers";
import { cancelledDownload, type Computer, progressPercent } from "./computerScreenRules";

export const preparationCancelled = "Review preparation cancelled. The downloaded dives are still saved for review.";
export const preparationFailed = "The downloaded dives could not be prepared. Your saved download is available to retry.";

/** Turns a download (fresh or saved) into the import payload in a worker of its own, ended after its answer. */
export async function prepareReview(
  download: unknown, computer: Computer, records: DiveRecord[], signal: AbortSignal,
): Promise<ImportResult> {
  if (signal.aborted) throw new Error(preparationCancelled);
  let answer;
  try {
    answer = await runImportWorker("computer-import", { raw: download, device: computer, existing: records }, [], signal);
  } catch {
    throw new Error(signal.aborted ? preparationCancelled : preparationFailed);
  }
  if ("result" in answer) return answer.result;
  // The worker's own sentence says what was wrong with the download; one that never ran says nothing useful.
  throw new Error(answer.error && !workerStopped(answer.error) ? answer.error : preparationFailed);
}

const workerStopped = (error: string) => error === "The import stopped unexpectedly. Nothing was imported.";

export interface DownloadRequest {
  computer: Computer;
  mode: "new" | "all";
  records: DiveRecord[];
  controller: AbortController;
  onProgress(percent: number): void;
}

/**
 * Downloads from the computer with a fresh operation id, listening to its progress from before the command
 * is sent until the download is over, whichever way it ends.
 */
export async function downloadForReview(request: DownloadRequest): Promise<ImportResult> {
  const { computer, mode, controller, onProgress } = request;
  const operation = crypto.randomUUID();
  // A late event of this operation must not take the bar back from 100 once the command has answered.
  let answered = false;
  const stop = await listen("computer-progress", (event) => {
    const percent = progressPercent(event, operation);
    if (percent !== null && !answered) onProgress(percent);
  });
  try {
    const download = await invoke("download_computer", { id: computer.id, mode, operation });
    answered = true;
    if (controller.signal.aborted) throw new Error(cancelledDownload);
    onProgress(100);
    return await prepareReview(download, computer, request.records, controller.signal);
  } finally {
    stop();
  }
}
