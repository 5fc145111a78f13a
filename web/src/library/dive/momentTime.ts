// The moment dialog's time: the typed "mm:ss" entry, the slider's bounds and its one-second steps.
// Everything is whole seconds from 0 to the dive's duration; a time past the end links nothing.

import { formatClock } from "../profile/format";

/** The dive's duration in whole seconds, the last second a moment may be linked at. */
export function wholeSeconds(durationSeconds: number): number {
  return Number.isFinite(durationSeconds) ? Math.max(0, Math.floor(durationSeconds)) : 0;
}

const entryShape = /^(\d{1,6}):([0-5]\d)$/;

/** The seconds an entry names, or null when it is not minutes:seconds within the dive. */
export function parseMomentTime(text: string, durationSeconds: number): number | null {
  const match = entryShape.exec(text.trim());
  if (!match) return null;
  const seconds = Number(match[1]) * 60 + Number(match[2]);
  return seconds <= wholeSeconds(durationSeconds) ? seconds : null;
}

/** A time kept within the dive, rounded to the second. */
export function clampMomentSeconds(seconds: number, durationSeconds: number): number {
  const rounded = Number.isFinite(seconds) ? Math.round(seconds) : 0;
  return Math.min(wholeSeconds(durationSeconds), Math.max(0, rounded));
}

/** The time the dialog opens at: the moment's own link, else the profile cursor. */
export function initialMomentSeconds(linked: number | null, cursor: number, durationSeconds: number): number {
  return clampMomentSeconds(linked ?? cursor, durationSeconds);
}

/** The help under the entry, also its error while the entry is invalid. */
export function momentTimeHelp(durationSeconds: number): string {
  return `Enter minutes:seconds from 00:00 to ${formatClock(wholeSeconds(durationSeconds))}.`;
}
