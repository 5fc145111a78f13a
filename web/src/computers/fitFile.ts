// A Garmin FIT file as the file import answers it: its one dive as a record named by the file's digest, no
// inventory, nothing skipped. Loaded only for FIT files, so the decoder stays out of the XML import.

import { sha256 } from "js-sha256";
import { fileRecord } from "./fileRecords";
import { parseGarminFit } from "./garminFit";
import { emptyInventory, type ImportResult } from "./importAnswer";

export function readFitFile(bytes: Uint8Array, name: string, importedAt: string): ImportResult {
  const digest = sha256(bytes);
  const { dives, warnings } = parseGarminFit(bytes, { fileSha256: digest, importedAt });
  return { records: dives.map((dive) => fileRecord(dive, digest, name, importedAt)), inventory: emptyInventory(), skipped: 0, warnings };
}
