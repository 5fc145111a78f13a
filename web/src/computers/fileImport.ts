// The dive log file import: the file check, the XML checks over the whole text, then one pass in pieces that
// feeds the digest and cuts dive elements out for the format's reader. Nothing is written anywhere.

import { sha256 } from "js-sha256";
import type { DiveRecord } from "../library/model";
import { DiveCutter } from "./diveCutter";
import { fileRecord, type FileDive } from "./fileRecords";
import { failureText, type ImportAnswer, type ImportInventory, type ImportResult } from "./importAnswer";
import { checkImportFile } from "./importFileCheck";
import { xmlFormatOf, type XmlFormat } from "./xmlFormats";
import { XmlChecker } from "./xmlTree";

export { unknownFormatMessage } from "./xmlFormats";

export const pieceBytes = 65_536;

export const declarationMessage = "XML document type and entity declarations are not supported.";
export const noDivesMessage = "No supported dives were found. Export the file as UDDF 3.2 or Subsurface XML and try again.";
export const unfinishedMessage = "The selected XML file ended before its final dive was complete.";

export async function importFile(bytes: Uint8Array, name: string, now: Date = new Date()): Promise<ImportAnswer> {
  try {
    return { result: await readFile(bytes, name, now) };
  } catch (error) {
    return { error: failureText(error) };
  }
}

function refuse(sentence: string): never {
  throw new Error(sentence);
}

async function readFile(bytes: Uint8Array, name: string, now: Date): Promise<ImportResult> {
  const check = checkImportFile(name, bytes.byteLength);
  if ("error" in check) refuse(check.error);
  if (check.kind === "fit") {
    // Its own chunk: the FIT decoder is loaded only when a FIT file comes.
    const { readFitFile } = await import("./fitFile");
    return readFitFile(bytes, name, now.toISOString());
  }
  return readXmlFile(bytes, name, now);
}

function readXmlFile(bytes: Uint8Array, name: string, now: Date): ImportResult {
  // Before any parser sees the text: a declaration could define entities that expand without bound.
  if (hasDeclaration(bytes)) refuse(declarationMessage);
  checkWellFormed(bytes);
  const importedAt = now.toISOString();
  const { digest, dives, skipped, format } = readDives(bytes, importedAt);
  const records: DiveRecord[] = dives.map((dive) => fileRecord(dive, digest, name, importedAt));
  const found: { inventory: ImportInventory; warnings: string[] } = format.finish(records);
  const warnings = [...new Set([...records.flatMap((record) => record.sidecar.provenance?.warnings ?? []), ...found.warnings])];
  return { records, inventory: found.inventory, skipped, warnings };
}

const bang = 0x21;
const lessThan = 0x3c;

/** Whether the bytes hold "<!DOCTYPE" or "<!ENTITY" in any case; both are ASCII, so no decoding is needed. */
export function hasDeclaration(bytes: Uint8Array): boolean {
  const words = ["DOCTYPE", "ENTITY"];
  for (let at = bytes.indexOf(bang); at >= 0; at = bytes.indexOf(bang, at + 1)) {
    if (at === 0 || bytes[at - 1] !== lessThan) continue;
    for (const word of words) {
      let same = true;
      for (let k = 0; k < word.length && same; k += 1) {
        // ASCII letters upper-cased by clearing bit 5; only letters are compared.
        same = ((bytes[at + 1 + k] ?? 0) & 0xdf) === word.charCodeAt(k);
      }
      if (same) return true;
    }
  }
  return false;
}

function* pieces(bytes: Uint8Array): Generator<Uint8Array> {
  for (let at = 0; at < bytes.length; at += pieceBytes) yield bytes.subarray(at, at + pieceBytes);
}

function checkWellFormed(bytes: Uint8Array): void {
  const decoder = new TextDecoder("utf-8");
  const checker = new XmlChecker();
  try {
    for (const piece of pieces(bytes)) checker.write(decoder.decode(piece, { stream: true }));
    checker.write(decoder.decode());
    checker.close();
  } catch (error) {
    refuse(`Invalid XML: ${failureText(error)}`);
  }
}

interface DivesRead {
  digest: string;
  dives: FileDive[];
  skipped: number;
  format: XmlFormat;
}

function readDives(bytes: Uint8Array, importedAt: string): DivesRead {
  const hash = sha256.create();
  const decoder = new TextDecoder("utf-8");
  const dives: FileDive[] = [];
  let skipped = 0;
  let entry = 0;
  let format: XmlFormat | null = null;
  const cutter = new DiveCutter(
    (header) => {
      format = xmlFormatOf(header, importedAt);
    },
    (element) => {
      const index = entry;
      entry += 1;
      let dive: FileDive | null;
      try {
        dive = format!.read(element, index);
      } catch (error) {
        refuse(`Dive entry ${index + 1} could not be imported: ${failureText(error)}`);
      }
      if (dive) dives.push(dive);
      else skipped += 1;
    },
  );
  for (const piece of pieces(bytes)) {
    hash.update(piece);
    cutter.push(decoder.decode(piece, { stream: true }));
  }
  cutter.push(decoder.decode());
  if (dives.length === 0) refuse(noDivesMessage);
  if (cutter.unfinished) refuse(unfinishedMessage);
  return { digest: hash.hex(), dives, skipped, format: format! };
}
