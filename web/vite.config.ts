// Builds the front end into dist/ for the desktop shell to embed, and runs its tests under jsdom.
// The page is served from the root of the shell's own scheme, so root-absolute asset URLs ("/assets/…") work.

import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { indexPageProblems } from "./scripts/indexPage.ts";

// Node runs this file; the front end's types leave Node's out.
declare const process: { env: Record<string, string | undefined> };

/** Fails the build when the written index page could not run under the shell's security policy. */
function checkIndexPage(): Plugin {
  return {
    name: "quorvel-check-index-page",
    apply: "build",
    writeBundle(_options, bundle) {
      const page = bundle["index.html"];
      if (!page || page.type !== "asset") return this.error("The build wrote no index.html.");
      const problems = indexPageProblems(String(page.source));
      if (problems.length > 0) this.error(problems.join(" "));
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [react(), checkIndexPage()],
  build: { outDir: "dist", emptyOutDir: true },
  test: {
    environment: "jsdom",
    setupFiles: ["src/testing/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.ts"],
    // Our own sheets reach the tests as text, so that their tokens can be checked; others stay empty.
    css: { include: [/\/src\/styles\//] },
    // Local-time rules (a hand-entered dive's offset) are tested in a zone with daylight saving; zone tables
    // name their zones and must answer the same under QUORVEL_TEST_TZ=UTC.
    env: { TZ: process.env.QUORVEL_TEST_TZ ?? "America/New_York" },
    restoreMocks: true,
    unstubGlobals: true,
    // A guard against a hung test, not a speed goal: typing tests under jsdom take seconds, and a
    // test of many steps half a minute, on a machine loaded many times over. Each wait inside a
    // test has its own bound (src/testing/setup.ts).
    testTimeout: 120_000,
  },
});
