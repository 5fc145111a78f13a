// @vitest-environment node
import { describe, expect, it } from "vitest";
import { removed, withValue, withValues } from "./fixtures/edit";
import sidecar from "./fixtures/sidecar.json";
import { displaySummary, meanWaterTemperature, resetSummary, withNote } from "./summary";
import type { DiveDocument, DiveRecord } from "./types";

const document = sidecar as unknown as DiveDocument;

describe("summary views", () => {
  it("shows corrections over the recorded values and drops a mean deeper than the corrected maximum", () => {
    const corrected = withValues(document, { "dive.maxDepthM": 25, "summaryCorrections.maxDepthM": 12, "summaryCorrections.durationSeconds": 2000 });
    expect(displaySummary(corrected).dive).toMatchObject({ durationSeconds: 2000, maxDepthM: 12, meanDepthM: null });
    expect(corrected.dive.maxDepthM).toBe(25);
  });

  it("shows the dive as it is without corrections", () => {
    expect(displaySummary(withValue(document, "summaryCorrections", removed)).dive).toEqual(document.dive);
  });

  it("resets the summary of a dive that lost its last recording", () => {
    const reset = resetSummary(document);
    expect(reset.dive).toMatchObject({ durationSeconds: 1, maxDepthM: 0, meanDepthM: null, waterTemperatureC: null, number: 12 });
    expect(reset.primaryProfileId).toBeNull();
    expect(document.primaryProfileId).toBe("p1");
  });

  it.each([
    [{ min: 18, max: 21 }, 19.5],
    [{ min: 18.04, max: 18.07 }, 18.1],
    [null, null],
    [removed, null],
  ])("takes the mean water temperature of %j", (range, mean) => {
    expect(meanWaterTemperature(withValue(document, "dive.waterTemperatureC", range))).toBe(mean);
  });

  it.each([
    ["a trimmed note", "  Turtle at 12 m \n", "Turtle at 12 m"],
    ["a note edited down to blanks", " \u3000\n", undefined],
  ])("stores %s", (_case, note, stored) => {
    const record = { id: "d1", importKey: "manual:d1", sidecar: document, note: "old" } as DiveRecord;
    const edited = withNote(record, note);
    expect(edited.note).toBe(stored);
    expect("note" in edited).toBe(stored !== undefined);
  });
});
