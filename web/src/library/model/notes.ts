// Notes of dives that are combined: cut into paragraphs at blank lines and united, so that no paragraph the
// diver wrote on either copy is lost and none appears twice.

import { trimWhiteSpace } from "./text";

/** The note's paragraphs, each trimmed, empty ones left out. */
export function noteParagraphs(note: string | undefined): string[] {
  return (note ?? "").split("\n\n").map(trimWhiteSpace).filter((paragraph) => paragraph !== "");
}

/**
 * The paragraphs of the first note, then those of the second that are new, joined with a blank line;
 * undefined when neither note has any text, so the caller keeps the note it had.
 */
export function unionNotes(first: string | undefined, second: string | undefined): string | undefined {
  const paragraphs = [...new Set([...noteParagraphs(first), ...noteParagraphs(second)])];
  return paragraphs.length > 0 ? paragraphs.join("\n\n") : undefined;
}
