// The "Display preferences" section of the You screen: every change is saved at once.
// The selects always show the held preferences, so a failed save leaves the old values in view.

import { useState } from "react";
import { failureText } from "../errors";
import { formatDate } from "./dates";
import { current, dateFormats, save, type DisplayPreferences } from "./preferences";
import { usePreferences } from "./usePreferences";

const exampleDate = "2026-09-24";

export function DisplayPreferencesSection() {
  const preferences = usePreferences();
  const [saved, setSaved] = useState("");
  const [error, setError] = useState("");

  function change<K extends keyof DisplayPreferences>(key: K, value: DisplayPreferences[K]) {
    try {
      save({ ...current(), [key]: value });
      setError("");
      setSaved("Preferences saved.");
    } catch (reason) {
      setSaved("");
      setError(failureText(reason));
    }
  }

  return (
    <section className="you-resource display-preferences">
      <h2>Display preferences</h2>
      <p className="muted">Choose the theme, date format and measurements for this computer.</p>
      <div className="display-preferences-fields">
        <label className="field-label">
          Theme
          <select value={preferences.theme} onChange={(e) => change("theme", e.target.value as DisplayPreferences["theme"])}>
            <option value="light">Light</option>
            <option value="dark">Dark</option>
          </select>
        </label>
        <div className="display-preferences-date">
          <label className="field-label">
            Date format
            <select
              value={preferences.dateFormat}
              onChange={(e) => change("dateFormat", e.target.value as DisplayPreferences["dateFormat"])}
            >
              {dateFormats.map((format) => (
                <option key={format} value={format}>
                  {format}
                </option>
              ))}
            </select>
          </label>
          <p className="muted">Example: {formatDate(exampleDate, preferences.dateFormat)}</p>
        </div>
        <label className="field-label">
          Measurements
          <select
            value={preferences.measurements}
            onChange={(e) => change("measurements", e.target.value as DisplayPreferences["measurements"])}
          >
            <option value="metric">Metric (m, °C, bar)</option>
            <option value="imperial">Imperial (ft, °F, psi)</option>
          </select>
        </label>
      </div>
      {saved && <p role="status">{saved}</p>}
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
