// Tests that every kind of failure a screen catches shows as its own sentence.
// Native sentences are strings and must pass through untouched.

import { describe, expect, it } from "vitest";
import { failureText } from "./errors";

describe("failureText", () => {
  it.each([
    ["a native sentence", "Choose valid calendar dates.", "Choose valid calendar dates."],
    ["an account error", { message: "Sign-in is busy.", status: null, details: null }, "Sign-in is busy."],
    ["a thrown check", new Error("Give your story a title before saving."), "Give your story a title before saving."],
    ["anything else", 42, "42"],
  ])("shows %s unchanged", (_what, reason, text) => {
    expect(failureText(reason)).toBe(text);
  });
});
