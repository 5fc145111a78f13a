// @vitest-environment node
import { describe, expect, it } from "vitest";

// The import workers load this module without a DOM, React or the command bridge; the one package it uses
// is the synchronous SHA-256 digest, which needs none of them.
const sources = import.meta.glob(["./*.ts", "!./*.test.ts"], { query: "?raw", import: "default", eager: true }) as Record<string, string>;

describe("the record model", () => {
  it.each(Object.entries(sources))("%s imports only the record model", (_file, source) => {
    const imports = [...source.matchAll(/^(?:import|export)\b[^;]*?\sfrom\s+"([^"]+)"/gm)].map((match) => match[1]);
    expect(imports.filter((name) => !name?.startsWith("./") && name !== "js-sha256")).toEqual([]);
  });
});
