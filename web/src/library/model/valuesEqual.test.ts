// @vitest-environment node
import { describe, expect, it } from "vitest";
import { valuesEqual } from "./valuesEqual";

describe("valuesEqual", () => {
  it.each([
    ["equal numbers", 1, 1, true],
    ["a few units in the last place", 0.1 + 0.2, 0.3, true],
    ["near 1000, within the scaled tolerance", 1000, 1000 + 2 * 2 ** -52 * 1000, true],
    ["near 1000, just past it", 1000, 1000 + 8 * 2 ** -52 * 1000, false],
    ["small numbers use a floor of 1", 1e-20, 2e-20, true],
    ["NaN never equals", Number.NaN, Number.NaN, false],
    ["arrays element by element", [1, [2, { a: 3 }]], [1, [2, { a: 3 + 1e-16 }]], true],
    ["arrays of different length", [1], [1, 2], false],
    ["undefined keys ignored", { a: 1, b: undefined }, { a: 1 }, true],
    ["a missing key", { a: 1, b: 2 }, { a: 1 }, false],
    ["null against a missing key", { a: null }, {}, false],
    ["text", "a", "a", true],
    ["a number against its text", 1, "1", false],
    ["an object against an array", {}, [], false],
  ])("%s", (_case, a, b, equal) => {
    expect(valuesEqual(a, b)).toBe(equal);
    expect(valuesEqual(b, a)).toBe(equal);
  });
});
