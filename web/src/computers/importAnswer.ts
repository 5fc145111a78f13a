// The one answer each import worker posts: the import's result, or one sentence saying why there is none.

import type { DiveRecord } from "../library/model";

export interface ImportInventory {
  gear: unknown[];
  critters: unknown[];
  sightings: unknown[];
}

export interface ImportResult {
  records: DiveRecord[];
  inventory: ImportInventory;
  skipped: number;
  warnings: string[];
  computerReviewToken?: string;
  computerToken?: string;
}

export type ImportAnswer = { result: ImportResult } | { error: string };

export const emptyInventory = (): ImportInventory => ({ gear: [], critters: [], sightings: [] });

/** The sentence of a failure; something thrown that is not an error still gets a sentence. */
export function failureText(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  return typeof error === "string" && error ? error : "The import failed unexpectedly.";
}

/** Runs an import, turning whatever it throws into the error answer. */
export function answerOf(run: () => ImportResult): ImportAnswer {
  try {
    return { result: run() };
  } catch (error) {
    return { error: failureText(error) };
  }
}
