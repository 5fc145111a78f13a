// @vitest-environment node
// The inventory payload cases the native side runs too: normalizeInventoryData (or
// normalizeInventoryEntry for an entry) either accepts the payload or fails with the case's sentence.
import { describe, expect, it } from "vitest";
import shared from "../../../tests/fixtures/inventory/cases.json";
import { normalizeInventoryData, normalizeInventoryEntry } from "./inventory";

interface SharedCase {
  case: string;
  kind: string;
  payload: unknown;
  web: "ok" | { sentence: string };
}

const cases = shared.cases as SharedCase[];

function webAnswer(entry: SharedCase): string {
  try {
    (entry.kind === "entry" ? normalizeInventoryEntry : normalizeInventoryData)(entry.payload);
    return "ok";
  } catch (error) {
    return (error as Error).message;
  }
}

describe("shared inventory cases", () => {
  it("has cases of both kinds", () => {
    expect(new Set(cases.map((entry) => entry.kind))).toEqual(new Set(["data", "entry"]));
  });

  it.each(cases)("$case", (entry) => {
    expect(webAnswer(entry)).toBe(entry.web === "ok" ? "ok" : entry.web.sentence);
  });
});
