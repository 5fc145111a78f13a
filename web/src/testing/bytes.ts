// Large byte arrays compared in tests: a deep comparison walks every element through the matcher's machinery
// and takes seconds for a megabyte, longer on a busy machine, so the bytes are compared by a plain loop.

/** Where two byte arrays first differ: the length they share when one is a prefix of the other, else -1. */
export function firstDifference(actual: Uint8Array, expected: Uint8Array): number {
  const shared = Math.min(actual.length, expected.length);
  for (let index = 0; index < shared; index += 1) if (actual[index] !== expected[index]) return index;
  return actual.length === expected.length ? -1 : shared;
}
