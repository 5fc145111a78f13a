// The display preferences of this computer (theme, date format, measurements), kept in local storage.
// Storage is read once per page load and cleaned on reading; afterwards only save() changes the held value.

export type Theme = "light" | "dark";
export type DateFormat = "DD/MM/YYYY" | "MM/DD/YYYY" | "YYYY-MM-DD";
export type MeasurementSystem = "metric" | "imperial";

export interface DisplayPreferences {
  theme: Theme;
  dateFormat: DateFormat;
  measurements: MeasurementSystem;
}

export const storageKey = "Quorvel.desktop.display-preferences.v1";
export const dateFormats: readonly DateFormat[] = ["DD/MM/YYYY", "MM/DD/YYYY", "YYYY-MM-DD"];

export const defaultPreferences: Readonly<DisplayPreferences> = Object.freeze({
  theme: "light",
  dateFormat: "DD/MM/YYYY",
  measurements: "metric",
});

const unsupportedSentence = "Choose a supported theme, date format and measurement system.";
const notSavedSentence = "These settings could not be saved. Please try again.";

let held: Readonly<DisplayPreferences> | null = null;
const listeners = new Set<() => void>();

function isDateFormat(value: unknown): value is DateFormat {
  return (dateFormats as readonly unknown[]).includes(value);
}

/** Cleans a stored record: anything but the exact spellings falls back to the default. */
export function readPreferences(text: string | null): DisplayPreferences {
  let stored: unknown = null;
  try {
    stored = text === null ? null : JSON.parse(text);
  } catch {
    stored = null;
  }
  const record: Record<string, unknown> = typeof stored === "object" && stored !== null ? (stored as Record<string, unknown>) : {};
  return {
    theme: record.theme === "dark" ? "dark" : "light",
    dateFormat: isDateFormat(record.dateFormat) ? record.dateFormat : "DD/MM/YYYY",
    measurements: record.measurements === "imperial" ? "imperial" : "metric",
  };
}

function storedText(): string | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage.getItem(storageKey);
  } catch {
    return null; // blocked storage reads as "nothing stored"; nothing is written until the diver saves
  }
}

/** The current preferences; the same object until the next successful save. */
export function current(): Readonly<DisplayPreferences> {
  held ??= Object.freeze(readPreferences(storedText()));
  return held;
}

/** Validates, stores and applies the preferences, then tells every subscriber. Throws a sentence on failure. */
export function save(preferences: DisplayPreferences): void {
  const { theme, dateFormat, measurements } = preferences;
  if (!isDateFormat(dateFormat) || (measurements !== "metric" && measurements !== "imperial") || (theme !== "light" && theme !== "dark")) {
    throw unsupportedSentence;
  }
  const record: DisplayPreferences = { theme, dateFormat, measurements };
  try {
    localStorage.setItem(storageKey, JSON.stringify(record));
  } catch {
    throw notSavedSentence; // the held value and the theme stay as they were
  }
  held = Object.freeze(record);
  applyTheme(record.theme);
  for (const listener of [...listeners]) listener();
}

/** Adds a listener called after every save; returns the function that removes it. */
export function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Sets the root's data-theme (which switches the colour tokens) and its colour scheme; no reload needed. */
export function applyTheme(theme: Theme = current().theme): void {
  if (typeof document === "undefined") return;
  const root = document.documentElement;
  root.setAttribute("data-theme", theme);
  root.style.colorScheme = theme;
}
