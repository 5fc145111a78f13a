// Views of a dive document's summary: the figures shown (corrections over the recorded values), the reset
// used when a dive loses its last recording, and the mean water temperature.

import { trimWhiteSpace } from "./text";
import type { DiveDocument, DiveRecord } from "./types";

/** The document with the diver's corrections applied over `dive`; a mean deeper than the maximum is dropped. */
export function displaySummary(document: DiveDocument): DiveDocument {
  const dive = { ...document.dive, ...document.summaryCorrections };
  if (typeof dive.meanDepthM === "number" && dive.meanDepthM > dive.maxDepthM) dive.meanDepthM = null;
  return { ...document, dive };
}

export function resetSummary(document: DiveDocument): DiveDocument {
  const dive = { ...document.dive, durationSeconds: 1, maxDepthM: 0, meanDepthM: null, waterTemperatureC: null };
  return { ...document, dive, primaryProfileId: null };
}

/** (min + max) / 2 to one decimal, or null without a range. */
export function meanWaterTemperature(document: DiveDocument): number | null {
  const range = document.dive.waterTemperatureC;
  return range ? Math.round(((range.min + range.max) / 2) * 10) / 10 : null;
}

/** The record with its note trimmed; a note of nothing but blanks is left out altogether. */
export function withNote(record: DiveRecord, note: string): DiveRecord {
  const { note: _previous, ...rest } = record;
  const trimmed = trimWhiteSpace(note);
  return trimmed === "" ? rest : { ...rest, note: trimmed };
}
