// @vitest-environment node
import { describe, expect, it } from "vitest";
import { canonicalBytes, canonicalJson, canonicalSize, canonicalSizeAtMost } from "./canonical";
import { outcome } from "./fixtures/edit";

describe("canonicalJson", () => {
  it.each([
    ["sorted keys, undefined left out", { b: 1, a: [true, null], c: undefined }, '{"a":[true,null],"b":1}'],
    ["keys by UTF-16 code units", { "\u{1F600}": 1, "\uFFFF": 2, Z: 3, a: 4 }, '{"Z":3,"a":4,"\u{1F600}":1,"\uFFFF":2}'],
    ["shortest numbers", [2.0, 0.1, 1e21, -0, 1.5e-7], "[2,0.1,1e+21,0,1.5e-7]"],
    ["nested objects in arrays", [{ y: [1, { b: 2, a: 1 }], x: "q\"" }], '[{"x":"q\\"","y":[1,{"a":1,"b":2}]}]'],
    ["rows of samples", [[0, -0, null], [60, 10.5, 19]], "[[0,0,null],[60,10.5,19]]"],
    ["a string with a line break", "a\nb", '"a\\nb"'],
  ])("%s", (_case, value, text) => {
    expect(canonicalJson(value)).toBe(text);
  });

  const cycle: Record<string, unknown> = {};
  cycle.self = cycle;

  it.each([
    ["NaN", { depth: Number.NaN }, "$: contains a non-finite number"],
    ["Infinity in a sample row", [[0, Infinity]], "$: contains a non-finite number"],
    ["a function", { f: () => 1 }, "$: contains a value JSON cannot represent"],
    ["a big integer", [1n], "$: contains a value JSON cannot represent"],
    ["undefined in an array", [1, undefined], "$: contains a value JSON cannot represent"],
    ["an array hole", [1, , 2], "$: contains a value JSON cannot represent"],
    ["a date object", { at: new Date(0) }, "$: contains a value JSON cannot represent"],
    ["a cycle", cycle, "$: contains a value JSON cannot represent"],
    ["undefined alone", undefined, "$: contains a value JSON cannot represent"],
  ])("refuses %s", (_case, value, message) => {
    expect(outcome(() => canonicalJson(value))).toBe(`DiveValidationError: ${message}`);
  });

  it("writes the same object twice when it is shared, not cyclic", () => {
    const shared = { a: 1 };
    expect(canonicalJson([shared, shared])).toBe('[{"a":1},{"a":1}]');
  });

  it("encodes canonical bytes as UTF-8", () => {
    expect([...canonicalBytes({ é: "€" })]).toEqual([...new TextEncoder().encode('{"é":"€"}')]);
  });
});

describe("canonicalSizeAtMost", () => {
  const long = "x".repeat(40);
  const cycle: Record<string, unknown> = {};
  cycle.self = cycle;

  it.each([
    ["keys out of order", { b: long, a: [true, null], c: undefined }],
    ["characters of two, three and four bytes", { "é": "€\u{1F600}".repeat(20), n: [-0, 1e21, 1.5e-7] }],
    ["a shared object", (() => { const shared = { a: long }; return [shared, shared]; })()],
    ["nesting a hundred levels deep", Array.from({ length: 100 }).reduce<unknown>((inner) => ({ inner: [inner] }), long)],
    ["control characters, written as escapes", { "\u0001": "\u0000\u001f".repeat(30) }],
  ])("agrees with the written size for %s, at the limit and one byte under it", (_case, value) => {
    const size = canonicalSize(value);
    for (const max of [size * 4, size, size - 1]) expect(canonicalSizeAtMost(value, max)).toBe(size <= max);
  });

  it.each([
    ["NaN", { depth: Number.NaN }], ["a function", { f: () => 1 }], ["an array hole", [1, , 2]], ["undefined in an array", [1, undefined]],
    ["a date object", { at: new Date(0) }], ["a cycle", cycle], ["undefined alone", undefined],
  ])("refuses %s as the written size does, whatever the limit", (_case, value) => {
    expect(outcome(() => canonicalSizeAtMost(value, 1_000_000))).toBe(outcome(() => canonicalSize(value)));
  });
});
