// The dive log file import worker: one message {bytes (transferred), name}, one answer.

import { importFile } from "./fileImport";
import { answerOneMessage } from "./workerScope";

answerOneMessage((data) => {
  const { bytes, name } = (data ?? {}) as { bytes?: unknown; name?: unknown };
  const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes instanceof Uint8Array ? bytes : null;
  if (!view || typeof name !== "string") return { error: "The selected file could not be read." };
  return importFile(view, name);
});
