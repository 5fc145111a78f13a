import { describe, expect, it } from "vitest";
import {
  clockVerdict, computerChoice, type Computer, progressPercent, statusLine, type TestReport, testComparison,
} from "./computerScreenRules";

describe("progressPercent", () => {
  it.each([
    ["a report half way", { operation: "op", completed: 50, total: 200 }, 25],
    ["the final report, completed = total", { operation: "op", completed: 200, total: 200 }, 99],
    ["a report past its total", { operation: "op", completed: 300, total: 200 }, 99],
    ["a negative report", { operation: "op", completed: -5, total: 200 }, 0],
    ["rounding", { operation: "op", completed: 1, total: 3 }, 33],
    ["total 0", { operation: "op", completed: 0, total: 0 }, null],
    ["no total", { operation: "op", completed: 10 }, null],
    ["a completed that is not a number", { operation: "op", completed: "10", total: 20 }, null],
    ["another operation", { operation: "other", completed: 10, total: 20 }, null],
  ])("%s", (_, event, expected) => {
    expect(progressPercent(event, "op")).toBe(expected);
  });
});

describe("clockVerdict", () => {
  const clock = (difference: number | null, written = false) => ({
    computerLocalSeconds: difference === null ? null : 1_000_000 + difference, systemLocalSeconds: 1_000_000, checkedAt: 0, written,
  });
  it.each([
    ["exactly 5 s ahead agrees", clock(5), "The clocks agree within a few seconds."],
    ["exactly 5 s behind agrees", clock(-5), "The clocks agree within a few seconds."],
    ["written and within 5 s", clock(-2, true), "Clock updated and checked."],
    ["3,725 s behind", clock(-3725), "The Teric is 1 h 2 min 5 s behind this computer."],
    ["6 s ahead, no whole hour", clock(6), "The Teric is 0 min 6 s ahead of this computer."],
    ["written but still 2 h off", clock(7200, true), "Time sent, but the clocks still differ. The Teric is 2 h 0 min 0 s ahead of this computer."],
    ["written, not read back", clock(null, true), "Time sent, but it could not be read back. Check the Teric display."],
  ])("%s", (_, value, expected) => {
    expect(clockVerdict(value, "Teric")).toBe(expected);
  });
  it("treats a missing computer time as not read back", () => {
    expect(clockVerdict({ systemLocalSeconds: 1, checkedAt: 0, written: true }, "Perdix")).toBe(
      "Time sent, but it could not be read back. Check the Perdix display.");
  });
});

describe("testComparison", () => {
  const report = (mode: TestReport["mode"], change: Partial<TestReport> = {}, transfer: Partial<TestReport["transfer"]> = {}): TestReport => ({
    model: "Teric", mode, outcome: "sample-complete", elapsedMs: 9000, entriesRead: 3, decodedDives: 3, skippedEntries: 0,
    sampleDigest: "ab".repeat(32), error: null, reportSaved: true,
    transfer: { acknowledgedWrites: mode === "acknowledged", elapsedMs: mode === "acknowledged" ? 12_340 : 4_560, failure: null, ...transfer },
    ...change,
  });
  const acknowledged = report("acknowledged");
  const fast = report("flow-controlled");
  const unsuccessful = "Complete both tests successfully to compare transfer time.";
  const different = "These tests read different recordings, so their times cannot be compared directly.";
  it.each([
    ["one mode only", [acknowledged], null],
    ["both good", [fast, acknowledged],
      "Both tests read the same 3 recordings. Transfer time: 12.3 s acknowledged, 4.6 s faster mode. A short test does not establish full-download reliability."],
    ["history completed counts as success", [report("acknowledged", { outcome: "history-complete" }), fast], expect.stringMatching(/^Both tests read/)],
    ["a time limit", [report("acknowledged", { outcome: "time-limit" }), fast], unsuccessful],
    ["nothing read", [acknowledged, report("flow-controlled", { entriesRead: 0, decodedDives: 0 })], unsuccessful],
    ["a recording not decoded", [acknowledged, report("flow-controlled", { decodedDives: 2, skippedEntries: 1 })], unsuccessful],
    ["no transfer", [acknowledged, report("flow-controlled", { transfer: null })], unsuccessful],
    ["a transport failure", [acknowledged, report("flow-controlled", {}, { failure: { stage: "read", code: -7 } })], unsuccessful],
    ["a transfer of no time", [acknowledged, report("flow-controlled", {}, { elapsedMs: 0 })], unsuccessful],
    ["other digests", [acknowledged, report("flow-controlled", { sampleDigest: "cd".repeat(32) })], different],
    ["no digest", [report("acknowledged", { sampleDigest: null }), report("flow-controlled", { sampleDigest: null })], different],
    ["other models", [acknowledged, report("flow-controlled", { model: "Perdix" })], different],
    ["acknowledged run without acknowledged writes", [report("acknowledged", {}, { acknowledgedWrites: false }), fast],
      "The tests did not use the expected write modes. Run both tests again."],
    ["faster run with acknowledged writes", [acknowledged, report("flow-controlled", {}, { acknowledgedWrites: true })],
      "The tests did not use the expected write modes. Run both tests again."],
  ])("%s", (_, reports, expected) => {
    expect(testComparison(reports)).toEqual(expected);
  });
});

describe("the screen's lines", () => {
  const teric: Computer = { id: "a", maker: "Shearwater", model: "Teric", capabilities: { experimental: false, readClock: true, setClock: true }, hasCheckpoint: false };
  it("numbers the choices only when there is more than one", () => {
    expect(computerChoice(teric, 0, 1)).toBe("Shearwater Teric");
    expect([0, 1].map((at) => computerChoice(teric, at, 2))).toEqual(["Shearwater Teric · 1", "Shearwater Teric · 2"]);
  });
  it.each([
    ["download", false, null, "Connecting to your Teric…"],
    ["download", false, 0, "Downloading dives… 0%"],
    ["download", false, 99, "Downloading dives… 99%"],
    ["download", false, 100, "Preparing your dive review…"],
    ["download", true, 40, "Cancelling…"],
    ["scan", false, null, "Looking for your dive computer…"],
    ["clock-read", false, null, "Reading the Teric clock…"],
    ["clock-set", false, null, "Setting the Teric clock and checking it…"],
    ["test-flow-controlled", false, null, "Testing the Teric download… Stops after 3 recordings or two minutes, then disconnects."],
  ] as const)("%s, cancelling %s, progress %s", (action, cancelling, progress, expected) => {
    expect(statusLine(action, cancelling, progress, "Teric")).toBe(expected);
  });
});
