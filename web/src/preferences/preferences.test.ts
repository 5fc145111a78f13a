// Tests of the stored display preferences: cleaning on read, saving, theme and subscribers.
// Each test starts from a fresh page load (freshPreferences), since storage is read once.

import { describe, expect, it, vi } from "vitest";
import { freshPreferences } from "./fresh.testing";

const key = "Quorvel.desktop.display-preferences.v1";

describe("reading the stored record", () => {
  it.each([
    ["nothing stored", undefined, { theme: "light", dateFormat: "DD/MM/YYYY", measurements: "metric" }],
    ["text that is not JSON", "{theme:", { theme: "light", dateFormat: "DD/MM/YYYY", measurements: "metric" }],
    ["null", "null", { theme: "light", dateFormat: "DD/MM/YYYY", measurements: "metric" }],
    ["a JSON array", '["dark"]', { theme: "light", dateFormat: "DD/MM/YYYY", measurements: "metric" }],
    ['a theme of "Dark"', '{"theme":"Dark"}', { theme: "light", dateFormat: "DD/MM/YYYY", measurements: "metric" }],
    [
      "every value chosen",
      '{"theme":"dark","dateFormat":"YYYY-MM-DD","measurements":"imperial"}',
      { theme: "dark", dateFormat: "YYYY-MM-DD", measurements: "imperial" },
    ],
    [
      "unknown spellings and extra keys",
      '{"dateFormat":"D/M/Y","measurements":"Imperial","units":"ft"}',
      { theme: "light", dateFormat: "DD/MM/YYYY", measurements: "metric" },
    ],
  ])("%s", async (_what, stored, expected) => {
    const { current } = await freshPreferences(stored);
    expect(current()).toEqual(expected);
  });

  it("reads storage once per page load and writes nothing", async () => {
    const { current } = await freshPreferences('{"theme":"dark"}');
    expect(current().theme).toBe("dark");
    localStorage.setItem(key, '{"theme":"light"}'); // another window's change is not watched
    expect(current().theme).toBe("dark");
    expect(localStorage.getItem(key)).toBe('{"theme":"light"}');
  });

  it("uses the defaults when storage cannot be read", async () => {
    const { current } = await freshPreferences('{"theme":"dark"}');
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("blocked", "SecurityError");
    });
    expect(current().theme).toBe("light");
  });
});

describe("saving", () => {
  it("stores the record, applies its theme without a reload and tells every subscriber", async () => {
    const { current, save, subscribe } = await freshPreferences();
    const heard = vi.fn();
    const stop = subscribe(heard);
    save({ theme: "dark", dateFormat: "MM/DD/YYYY", measurements: "imperial" });
    expect(JSON.parse(localStorage.getItem(key) ?? "")).toEqual({ theme: "dark", dateFormat: "MM/DD/YYYY", measurements: "imperial" });
    expect(current()).toEqual({ theme: "dark", dateFormat: "MM/DD/YYYY", measurements: "imperial" });
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(document.documentElement.style.colorScheme).toBe("dark");
    expect(heard).toHaveBeenCalledTimes(1);
    stop();
    save({ ...current(), theme: "light" });
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["theme", { theme: "Dark", dateFormat: "DD/MM/YYYY", measurements: "metric" }],
    ["date format", { theme: "light", dateFormat: "D/M/YYYY", measurements: "metric" }],
    ["measurements", { theme: "light", dateFormat: "DD/MM/YYYY", measurements: "nautical" }],
  ])("refuses an unsupported %s and stores nothing", async (_what, record) => {
    const { save, current } = await freshPreferences();
    expect(() => save(record as never)).toThrow("Choose a supported theme, date format and measurement system.");
    expect(localStorage.getItem(key)).toBeNull();
    expect(current().theme).toBe("light");
  });

  it("keeps the held value and the theme when storage refuses the write", async () => {
    const { save, current, applyTheme, subscribe } = await freshPreferences('{"theme":"dark"}');
    applyTheme();
    const heard = vi.fn();
    subscribe(heard);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => save({ ...current(), theme: "light" })).toThrow("These settings could not be saved. Please try again.");
    expect(current().theme).toBe("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(heard).not.toHaveBeenCalled();
  });
});
