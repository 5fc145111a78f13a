// Starts an import worker for one job and ends it after its one answer. The workers are built beside the page
// under fixed names (dist/workers/), so the page starts them from its own origin as module workers.

import type { ImportAnswer } from "./importAnswer";

export type ImportWorkerKind = "file-import" | "computer-import";

/** What the page needs of a worker; the tests stand in for it. */
export interface ImportWorkerHandle {
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: { message?: string }) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
  terminate(): void;
}

export const importWorkerUrl = (kind: ImportWorkerKind): string => `/workers/${kind}.js`;

const startModuleWorker = (url: string): ImportWorkerHandle =>
  new Worker(url, { type: "module" }) as unknown as ImportWorkerHandle;

export const stoppedMessage = "The import stopped unexpectedly. Nothing was imported.";

/**
 * Sends one message and resolves with the worker's answer; an abort ends the worker at once and rejects with
 * the signal's reason.
 */
export function runImportWorker(
  kind: ImportWorkerKind, message: unknown, transfer: Transferable[] = [], signal?: AbortSignal,
  start: (url: string) => ImportWorkerHandle = startModuleWorker,
): Promise<ImportAnswer> {
  if (signal?.aborted) return Promise.reject(signal.reason);
  const worker = start(importWorkerUrl(kind));
  return new Promise<ImportAnswer>((resolve, reject) => {
    const finish = () => {
      worker.onmessage = null;
      worker.onerror = null;
      signal?.removeEventListener("abort", abort);
      worker.terminate();
    };
    const abort = () => {
      finish();
      reject(signal!.reason);
    };
    signal?.addEventListener("abort", abort, { once: true });
    worker.onmessage = (event) => {
      finish();
      resolve(event.data as ImportAnswer);
    };
    worker.onerror = () => {
      finish();
      resolve({ error: stoppedMessage });
    };
    worker.postMessage(message, transfer);
  });
}
