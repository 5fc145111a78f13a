// The two XML formats behind one face: the header picks the reader, each cut dive element goes to it, and
// once the records exist the format gives the inventory that came with them (UDDF only).

import type { DiveRecord } from "../library/model";
import { type FileDive, pendingDigest } from "./fileRecords";
import { emptyInventory, type ImportInventory } from "./importAnswer";
import { readSubsurfaceDive, subsurfaceExporter } from "./subsurface";
import { readUddfDive } from "./uddf";
import { diveOf, readUddfHeader, uddfExporter } from "./uddfHeader";
import { UddfInventory } from "./uddfInventory";
import { parseElement, parseHeader } from "./xmlTree";

export const unknownFormatMessage = "Large XML imports must be UDDF or native Subsurface XML.";

export interface XmlFormat {
  /** One dive element's text to a dive, or null when it gives none. */
  read(element: string, entry: number): FileDive | null;
  finish(records: readonly DiveRecord[]): { inventory: ImportInventory; warnings: string[] };
}

/** The format of the text before the first dive; throws the sentence of a header it cannot read. */
export function xmlFormatOf(header: string, importedAt: string): XmlFormat {
  if (/<uddf/i.test(header)) return uddfFormat(header, importedAt);
  if (/<divelog/i.test(header)) return subsurfaceFormat(header, importedAt);
  throw new Error(unknownFormatMessage);
}

function subsurfaceFormat(header: string, importedAt: string): XmlFormat {
  const context = { exporter: subsurfaceExporter(parseHeader(header)), fileSha256: pendingDigest, importedAt };
  return {
    read: (element, entry) => readSubsurfaceDive(parseElement(element), entry, context),
    finish: () => ({ inventory: emptyInventory(), warnings: [] }),
  };
}

function uddfFormat(headerText: string, importedAt: string): XmlFormat {
  const header = readUddfHeader(headerText);
  const context = { exporter: uddfExporter(header), fileSha256: pendingDigest, importedAt };
  const inventory = new UddfInventory();
  inventory.header(header);
  return {
    read: (element, entry) => {
      const dive = diveOf(element);
      inventory.dive(dive, entry);
      return readUddfDive(dive, entry, header, context);
    },
    finish: (records) => inventory.finish(records),
  };
}
