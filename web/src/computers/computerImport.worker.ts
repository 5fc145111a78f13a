// The computer-import worker: one message {raw, device, existing}, one answer.

import { type ComputerImportMessage, importDownload } from "./computerImport";
import { answerOneMessage } from "./workerScope";

answerOneMessage((data) => importDownload((data ?? {}) as ComputerImportMessage));
