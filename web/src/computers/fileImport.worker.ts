// The dive log file import worker: one message {bytes (transferred), name}, one answer.

import { importFile } from "./fileImport";
import { answerOneMessage } from "./workerScope";

answerOneMessage((data) => {
  const { bytes, name } = (data ?? {}) as { bytes?: unknown; name?: unknown };
  // Told apart by their tags, not instanceof: the bytes may come from another realm's constructors.
  const tag = Object.prototype.toString.call(bytes);
  const view = tag === "[object ArrayBuffer]" ? new Uint8Array(bytes as ArrayBuffer) : tag === "[object Uint8Array]" ? (bytes as Uint8Array) : null;
  if (!view || typeof name !== "string") return { error: "The selected file could not be read." };
  return importFile(view, name);
});
