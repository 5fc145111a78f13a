// A stand-in for the app frame: the header, the browser notice, the display preferences and the footer.
// It exists so that the tokens, the theme switch and the bridge can be seen working before the real frame lands.

import { useEffect, useState } from "react";
import { DateField } from "./dateField/DateField";
import { MapSurface } from "./map/MapSurface";
import { DisplayPreferencesSection } from "./preferences/DisplayPreferencesSection";
import { appName, appVersion, browserPreviewTexts, native } from "./invoke";

// Tokens the light theme leaves unset are shown through their fallbacks, as the style sheet uses them.
const swatches = [
  "var(--canvas, #e8e1d1)", "var(--paper)", "var(--surface, #f9f5ed)", "var(--ink)", "var(--muted)",
  "var(--border)", "var(--ocean)", "var(--ocean-soft, #dce6e1)", "var(--rust)",
];

export function App() {
  const [footerLabel, setFooterLabel] = useState("Quorvel · Desktop");
  const [date, setDate] = useState("");

  useEffect(() => {
    if (!native) return;
    let live = true;
    Promise.all([appName(), appVersion()]).then(
      ([name, version]) => {
        if (live) setFooterLabel(`${name} · ${version}`);
      },
      () => {}, // the footer keeps its default label
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="app">
      <header className="app-header">
        <button type="button" className="brand" aria-label="Quorvel Journal">
          <span className="brand-diver" />
          Quorvel
        </button>
      </header>
      {!native && <p className="browser-notice">{browserPreviewTexts.notice}</p>}
      <main>
        <p className="eyebrow">Your dive journal</p>
        <h1>Quorvel — Verrant</h1>
        <ul className="row foundation-swatches" aria-label="Colour tokens">
          {swatches.map((colour) => (
            <li key={colour} title={colour} style={{ background: colour }} />
          ))}
        </ul>
        <DisplayPreferencesSection />
        <section className="foundation-samples">
          <DateField label="Dive date" value={date} onChange={setDate} required />
          <MapSurface label="Dive site map" onReady={() => undefined} />
        </section>
      </main>
      <footer className="app-footer">
        <span>{footerLabel}</span>
        <span>Private local library · {native ? "Native desktop" : "Browser preview"}</span>
      </footer>
    </div>
  );
}
