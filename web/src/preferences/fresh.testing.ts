// Loads the preferences modules anew, as a page load would: the stored record is read again on first use.
// Tests call it after arranging local storage.

import { vi } from "vitest";

export async function freshPreferences(stored?: string) {
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem("Quorvel.desktop.display-preferences.v1", stored);
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.style.colorScheme = "";
  vi.resetModules();
  const [preferences, units, dates] = await Promise.all([import("./preferences"), import("./units"), import("./dates")]);
  return { ...preferences, ...units, ...dates };
}
