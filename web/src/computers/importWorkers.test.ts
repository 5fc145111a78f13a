import { describe, expect, it } from "vitest";
import { type ImportWorkerHandle, runImportWorker, stoppedMessage } from "./importWorkers";

/** A worker that records what it was sent and answers when told to. */
function fakeWorker() {
  const sent: { url: string; message: unknown; transfer: Transferable[] }[] = [];
  let handle: ImportWorkerHandle & { terminated: boolean } | null = null;
  const start = (url: string) => {
    handle = {
      onmessage: null, onerror: null, terminated: false,
      postMessage(message, transfer) { sent.push({ url, message, transfer }); },
      terminate() { this.terminated = true; },
    };
    return handle;
  };
  return { start, sent, worker: () => handle! };
}

describe("runImportWorker", () => {
  it("posts one message to the named worker and ends it after the answer", async () => {
    const fake = fakeWorker();
    const bytes = new ArrayBuffer(3);
    const answer = runImportWorker("file-import", { bytes, name: "a.xml" }, [bytes], undefined, fake.start);
    expect(fake.sent).toEqual([{ url: "/workers/file-import.js", message: { bytes, name: "a.xml" }, transfer: [bytes] }]);
    fake.worker().onmessage!({ data: { error: "No." } });
    await expect(answer).resolves.toEqual({ error: "No." });
    expect(fake.worker().terminated).toBe(true);
    expect(fake.worker().onmessage).toBeNull();
  });

  it("answers one sentence when the worker fails to run", async () => {
    const fake = fakeWorker();
    const answer = runImportWorker("computer-import", {}, [], undefined, fake.start);
    fake.worker().onerror!({ message: "SyntaxError" });
    await expect(answer).resolves.toEqual({ error: stoppedMessage });
    expect(fake.worker().terminated).toBe(true);
  });

  it("ends the worker at once on an abort", async () => {
    const fake = fakeWorker();
    const controller = new AbortController();
    const answer = runImportWorker("computer-import", {}, [], controller.signal, fake.start);
    controller.abort(new Error("Cancelled."));
    await expect(answer).rejects.toThrow("Cancelled.");
    expect(fake.worker().terminated).toBe(true);
    await expect(runImportWorker("computer-import", {}, [], controller.signal, fake.start)).rejects.toThrow("Cancelled.");
  });
});
