// @vitest-environment node
import { describe, expect, it } from "vitest";
import { fileDive, shaA } from "./fixtures/dives";
import { outcome } from "./fixtures/edit";
import { numberNewDives } from "./numbering";
import type { DiveRecord } from "./types";

/** A dive starting on the given day; `number` is its logbook number, `source` the number its file gave it. */
function dive(entry: number, day: string, number?: number, source?: number): DiveRecord {
  const record = fileDive(shaA, { entry, startedAt: `${day}T09:00:00Z` });
  return {
    ...record,
    ...(source === undefined ? {} : { importedLogbookNumber: source }),
    sidecar: { ...record.sidecar, dive: { ...record.sidecar.dive, ...(number === undefined ? {} : { number }) } },
  };
}
const numbers = (records: readonly DiveRecord[]) => records.map((record) => record.sidecar.dive.number ?? null);

describe("numberNewDives", () => {
  it.each([
    ["an empty library numbers unnumbered dives by start", [], [dive(1, "2024-03-02"), dive(2, "2024-03-01"), dive(3, "2024-03-03")], [2, 1, 3]],
    ["older dives get none, newer ones continue after the library's highest", [dive(9, "2024-06-01", 5)], [dive(1, "2024-05-01"), dive(2, "2024-07-01")], [null, 6]],
    ["a number the source used is skipped", [dive(9, "2024-06-01", 5)], [dive(1, "2024-05-15", undefined, 6), dive(2, "2024-07-01")], [6, 7]],
    ["a source number after the cut-off raises the running number", [dive(9, "2024-06-01", 5)], [dive(1, "2024-07-01", undefined, 20), dive(2, "2024-07-02")], [20, 21]],
    ["a library dive's source number counts as used", [dive(8, "2024-05-01", 2, 6), dive(9, "2024-06-01", 5)], [dive(1, "2024-07-01")], [7]],
    ["an empty library continues after the last source-numbered dive", [],
      [dive(1, "2024-01-01", undefined, 10), dive(2, "2024-01-02", undefined, 11), dive(3, "2024-01-03"), dive(4, "2023-12-31")], [10, 11, 12, null]],
  ])("%s", (_case, library, planned, expected) => {
    expect(numbers(numberNewDives(library, [...library, ...planned]).slice(library.length))).toEqual(expected);
  });

  it("marks new dives' numbers as manual, freezes their source identity unnumbered and leaves library dives alone", () => {
    const library = [dive(9, "2024-06-01", 5)];
    const [kept, added] = numberNewDives(library, [library[0]!, dive(1, "2024-07-01")]);
    expect(kept).toBe(library[0]);
    expect(added).toMatchObject({ manualFields: ["number"], sourceIdentity: { number: null }, sidecar: { dive: { number: 6 } } });
  });

  it("stops at the logbook number limit", () => {
    const limit = "Error: The logbook number limit is 1,000,000. Edit your highest number before importing more dives.";
    expect(outcome(() => numberNewDives([dive(9, "2024-06-01", 1_000_000)], [dive(1, "2024-07-01")]))).toBe(limit);
    expect(outcome(() => numberNewDives([dive(9, "2024-06-01", 999_999)], [dive(1, "2024-07-01")]))).toBe("passes");
    expect(outcome(() => numberNewDives([dive(9, "2024-06-01", 1_000_000)], [dive(1, "2024-05-01")]))).toBe("passes");
  });
});
