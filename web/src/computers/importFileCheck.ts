// The file check of the dive log import, run by the frame before it reads a byte and again by the worker.

export const maxFitBytes = 33_554_432;
export const maxXmlBytes = 104_857_600;

export type ImportFileKind = "fit" | "xml";

/** The kind of the file by its name, or the sentence that refuses it. */
export function checkImportFile(name: string, size: number): { kind: ImportFileKind } | { error: string } {
  const lower = name.toLowerCase();
  const kind: ImportFileKind | null = lower.endsWith(".fit") ? "fit" : lower.endsWith(".xml") || lower.endsWith(".uddf") ? "xml" : null;
  if (!kind) return { error: "Choose a UDDF, Subsurface XML, or Garmin FIT file." };
  if (kind === "fit" && !(size <= maxFitBytes)) return { error: "Choose a Garmin FIT file up to 32 MB." };
  if (kind === "xml" && !(size <= maxXmlBytes)) return { error: "Choose an XML export up to 100 MB." };
  return { kind };
}
