// The worker side of an import: take one message, post exactly one answer, even when the import throws.

import { failureText, type ImportAnswer } from "./importAnswer";

interface WorkerScope {
  onmessage: ((event: { data: unknown }) => void) | null;
  postMessage(message: unknown): void;
}

export function answerOneMessage(answer: (data: unknown) => ImportAnswer | Promise<ImportAnswer>): void {
  const scope = globalThis as unknown as WorkerScope;
  scope.onmessage = (event) => {
    // One job per worker: the caller ends it after the answer, and a second message gets none.
    scope.onmessage = null;
    let reply: ImportAnswer | Promise<ImportAnswer>;
    try {
      reply = answer(event.data);
    } catch (error) {
      reply = { error: failureText(error) };
    }
    Promise.resolve(reply)
      .catch((error: unknown): ImportAnswer => ({ error: failureText(error) }))
      .then((message) => scope.postMessage(message));
  };
}
