// Test helper: what a check says about a value, as one text a table row can hold.

/** The message the check throws, or "passes" when it returns. */
export function sentenceOf(check: () => unknown): string {
  try {
    check();
    return "passes";
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}
