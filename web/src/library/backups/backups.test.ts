// The backups screen's texts: the size, the created line, the export description, and the action rule
// every button runs through.

import { describe, expect, it, vi } from "vitest";
import { uuid } from "../fixtures/library";
import type { BackupReview } from "./backupCommands";
import { createdLine, exportDescription, sizeText } from "./backupTexts";
import { runAction } from "./runAction";

const review = (createdAt: string, bytes: number): BackupReview => ({
  token: "t", fileName: "f", createdAt, bytes, counts: [], account: null, currentRevision: 0, currentDives: 0, logbook: null,
});

describe("the size of a backup", () => {
  it.each([
    [1_572_864, "en-US", "1.5 MB"],
    [0, "en-US", "0 MB"],
    [1_048_576, "en-US", "1 MB"],
    // at most one decimal, rounded
    [1_100_000, "en-US", "1 MB"],
    [1_153_434, "en-US", "1.1 MB"],
    [5_000_000_000, "en-US", "4,768.4 MB"],
    [1_572_864, "de-DE", "1,5 MB"],
  ])("%d bytes in %s read %s", (bytes, locale, text) => {
    expect(sizeText(bytes, locale)).toBe(text);
  });
});

describe("the created line", () => {
  it("writes the time in the app's format and the size after it", () => {
    expect(createdLine(review("2024-06-03T10:00:00.000Z", 1_572_864), "en-US")).toMatch(/^Created 0[23]\/06\/2024 · .+ · 1\.5 MB$/);
  });

  it.each(["", "yesterday", "2024-13-45T99:00:00Z"])("shows a dash for %j, which is no date", (createdAt) => {
    expect(createdLine(review(createdAt, 1_572_864), "en-US")).toBe("Created — · 1.5 MB");
  });
});

describe("what an export holds", () => {
  const tail = " Cloud links are kept; passwords and sign-in sessions are excluded.";
  it.each([
    ["an account logbook", { userId: uuid(1), id: uuid(2), name: "Travel", origin: "account" as const, legacySiteId: null },
      "One file with the dives, recordings, trips, gear and critters in Travel. Publishing drafts and photos stored in another logbook need that logbook’s backup too."],
    ["a local logbook", { userId: "", id: uuid(2), name: "Home", origin: "local" as const, legacySiteId: null },
      "One file with your dive logs and recordings, trips, gear, critters, drafts, and locally stored photos."],
    ["a library without identity", null,
      "One file with your dive logs and recordings, trips, gear, critters, drafts, and locally stored photos."],
  ])("for %s", (_name, logbook, holds) => {
    expect(exportDescription(logbook)).toBe(holds + tail);
  });
});

describe("the action rule", () => {
  const target = () => ({ onBusy: vi.fn(), setError: vi.fn(), setNotice: vi.fn() });

  it("is busy while the action runs and clears the last error and notice first", async () => {
    const seen = target();
    await runAction(seen, async () => {
      expect(seen.onBusy.mock.calls).toEqual([[true]]);
      expect(seen.setError.mock.calls).toEqual([[""]]);
      expect(seen.setNotice.mock.calls).toEqual([[""]]);
    });
    expect(seen.onBusy.mock.calls).toEqual([[true], [false]]);
  });

  it.each([
    ["a native sentence", "The library is busy.", "The library is busy."],
    ["a thrown check", new Error("The local library format is invalid."), "The local library format is invalid."],
  ])("shows %s as the error and still clears busy", async (_name, failure, text) => {
    const seen = target();
    await runAction(seen, () => Promise.reject(failure));
    expect(seen.setError.mock.calls).toEqual([[""], [text]]);
    expect(seen.onBusy.mock.calls).toEqual([[true], [false]]);
  });
});
