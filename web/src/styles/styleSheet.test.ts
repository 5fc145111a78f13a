// Tests of the style sheet's tokens and the rules that every theme and motion setting relies on.
// The sheets are read as text: jsdom lays nothing out, but the dark theme's coverage is a matter of the text.

import { describe, expect, it } from "vitest";

// The test settings let these sheets through as text (the tests otherwise see every style sheet as empty).
const sheets = import.meta.glob<string>("./*.css", { query: "?raw", import: "default", eager: true });
const allRules = Object.values(sheets)
  .map((text) => text.replace(/\/\*[\s\S]*?\*\//g, ""))
  .join("\n");

/** The declarations of the first block whose selector is exactly `selector`, as a map from property to value. */
function block(selector: string): Map<string, string> {
  const start = allRules.indexOf(`${selector} {`);
  expect(start, `no rule for ${selector}`).toBeGreaterThanOrEqual(0);
  const body = allRules.slice(allRules.indexOf("{", start) + 1, allRules.indexOf("}", start));
  const declarations = body.split(";").map((d) => d.trim()).filter(Boolean);
  return new Map(declarations.map((d) => [d.slice(0, d.indexOf(":")).trim(), d.slice(d.indexOf(":") + 1).trim()]));
}

const dark: [string, string][] = [
  ["--canvas", "#0f0d0a"],
  ["--ink", "#e8e1d1"],
  ["--muted", "#aaa393"],
  ["--border", "#494338"],
  ["--paper", "#1a1712"],
  ["--surface", "#23201b"],
  ["--surface-muted", "#1a1712"],
  ["--surface-hover", "#383228"],
  ["--ocean", "#70bbc6"],
  ["--ocean-soft", "#203439"],
  ["--rust", "#db8059"],
  ["--success-soft", "#293728"],
  ["--success-text", "#a4c69b"],
  ["--warning-soft", "#3b2c20"],
  ["--warning-text", "#e4b789"],
  ["--danger-soft", "#412820"],
  ["--danger-text", "#efad95"],
];

const light: [string, string][] = [
  ["--ink", "#312e27"],
  ["--muted", "#736d5e"],
  ["--border", "#cdc4b2"],
  ["--paper", "#f4efe4"],
  ["--ocean", "#28717a"],
  ["--rust", "#a8451f"],
];

describe("the colour tokens", () => {
  it.each(dark)("the dark theme sets %s to %s", (token, value) => {
    expect(block(':root[data-theme="dark"]').get(token)).toBe(value);
  });

  it.each(light)("the light theme sets %s to %s", (token, value) => {
    expect(block(":root").get(token)).toBe(value);
  });

  it("switches every colour a rule uses, so that no light colour is left in the dark theme", () => {
    const used = new Set([...allRules.matchAll(/var\((--[a-z-]+)/g)].map((m) => m[1]).filter((t) => !t?.startsWith("--font-")));
    const darkTokens = block(':root[data-theme="dark"]');
    expect([...used].filter((token) => token && !darkTokens.has(token))).toEqual([]);
  });

  it("keeps the light theme's rust on primary buttons in both themes", () => {
    const primary = block("button.primary");
    expect([primary.get("background"), primary.get("border-color"), primary.get("color")]).toEqual(["#a8451f", "#a8451f", "#fff8ed"]);
    expect(block("button.primary:hover:not(:disabled)").get("background")).toBe("#8e3a1b");
    expect(allRules).not.toMatch(/data-theme="dark"\][^{]*\.primary/);
  });
});

describe("motion", () => {
  it("turns every animation and transition off, on every element, when reduced motion is requested", () => {
    const reduced = /@media \(prefers-reduced-motion: reduce\) \{\s*([^{]+)\{([^}]*)\}/.exec(allRules);
    expect(reduced?.[1]?.split(",").map((s) => s.trim())).toEqual(["*", "*::before", "*::after"]);
    expect(reduced?.[2]).toMatch(/animation: none !important;/);
    expect(reduced?.[2]).toMatch(/transition: none !important;/);
  });
});

describe("the frame's breakpoints", () => {
  it("gives the navigation its own full row below the brand and the actions up to 820 pixels", () => {
    const narrow = allRules.slice(allRules.indexOf("@media (max-width: 820px)"));
    const rule = (selector: string) => new RegExp(`\\n\\s*${selector.replace(/ /g, "\\s+")}\\s*\\{([^}]*)\\}`).exec(narrow)?.[1] ?? "";
    expect(rule(".app-header")).toMatch(/flex-wrap: wrap;/);
    expect(rule(".app-header nav")).toMatch(/order: 3;[\s\S]*flex-basis: 100%;[\s\S]*justify-content: space-between;/);
  });
});
