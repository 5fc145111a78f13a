// The dive computers screen over a fake bridge, with the computer-import worker stood in for: the saved
// review, the scan and its checkbox, the clock, the download test, and a download's progress, failure,
// cancel and hand-over to the review.

import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeBridge, fakeBridge, loadWrapper } from "../testing/fakeBridge";
import type { Computer, ReviewSummary, TestReport } from "./computerScreenRules";

const capabilities = { experimental: false, readClock: true, setClock: true };
const computer = (id: string, model = "Teric", change: Partial<Computer> = {}): Computer =>
  ({ id, maker: "Shearwater", model, capabilities, hasCheckpoint: false, ...change });
const teric1 = computer("c1");
const teric2 = computer("c2");
const perdix = computer("c3", "Perdix 2", { capabilities: { experimental: true, readClock: false, setClock: false } });
const summary: ReviewSummary = { token: "t1", computer: teric1, downloadedAt: Date.UTC(2026, 0, 2, 10), dives: 3 };
const payload = { records: [], inventory: { gear: [], critters: [], sightings: [] }, skipped: 0, warnings: [] };
const download = { token: "t1", dives: [] };

/** Stands in for the module worker: answers each job with `answer`, or an error event when it is null. */
class FakeWorker {
  static started: FakeWorker[] = [];
  static answer: unknown = { result: payload };
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { message?: string }) => void) | null = null;
  terminated = false;
  posted: unknown[] = [];
  constructor(readonly url: string, readonly options: unknown) {
    FakeWorker.started.push(this);
  }
  postMessage(message: unknown) {
    this.posted.push(message);
    const answer = FakeWorker.answer;
    queueMicrotask(() => (answer === null ? this.onerror?.({ message: "boom" }) : this.onmessage?.({ data: answer })));
  }
  terminate() {
    this.terminated = true;
  }
}

/** A promise whose settling the test decides. */
function deferred<T>() {
  let resolve!: (value: T) => void, reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}

interface Host {
  busy: boolean[];
  reviews: [unknown, string][];
}

async function open(bridge: FakeBridge, review: (input: unknown, name: string) => Promise<void> = async () => {}) {
  await loadWrapper(bridge, true);
  const { ComputerImport } = await import("./ComputerImport");
  const host: Host = { busy: [], reviews: [] };
  render(
    <ComputerImport records={[]} onBusy={(flag) => host.busy.push(flag)} onFile={() => {}}
      onReview={(input, name) => (host.reviews.push([input, name]), review(input, name))} />,
  );
  await waitFor(() => expect(screen.queryByText("Checking saved downloads…")).toBeNull());
  return host;
}

function bridgeWith(found: Computer[] = [teric1, teric2], saved: ReviewSummary | null = null): FakeBridge {
  const bridge = fakeBridge();
  bridge.answers.set("computer_models", async () => [{ model: "Perdix 2", capabilities: perdix.capabilities }, { model: "Teric", capabilities }]);
  bridge.answers.set("pending_computer_review", async () => saved);
  bridge.answers.set("scan_computers", async () => found);
  return bridge;
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const names = (bridge: FakeBridge) => bridge.sent.map((call) => call.name);

async function scan() {
  fireEvent.click(button("Find dive computer"));
  await screen.findByRole("button", { name: "Scan again" });
}

beforeEach(() => {
  FakeWorker.started = [];
  FakeWorker.answer = { result: payload };
  vi.stubGlobal("Worker", FakeWorker);
});

describe("the scan", () => {
  it("lists two computers by position, chooses the first, and offers the test only for a Teric", async () => {
    const bridge = bridgeWith([teric1, perdix]);
    await open(bridge);
    await scan();
    const choice = screen.getByRole("combobox", { name: "Dive computer" }) as HTMLSelectElement;
    expect([...choice.options].map((option) => option.textContent)).toEqual(["Shearwater Teric · 1", "Shearwater Perdix 2 · 2"]);
    expect(choice.value).toBe("c1");
    expect(document.querySelector(".computer-download-test")).not.toBeNull();
    fireEvent.change(choice, { target: { value: "c3" } });
    expect(document.querySelector(".computer-download-test")).toBeNull();
    expect(screen.queryByRole("region", { name: "Dive computer clock" })).toBeNull();
    expect(screen.getByText(/^Experimental · awaiting hardware testing/)).toBeTruthy();
  });

  it("clears the list when the experimental checkbox changes, so the diver scans again", async () => {
    const bridge = bridgeWith();
    await open(bridge);
    await scan();
    fireEvent.click(screen.getByRole("checkbox", { name: "Include experimental Shearwater models" }));
    expect(screen.queryByRole("combobox", { name: "Dive computer" })).toBeNull();
    expect(screen.getByText("Awaiting hardware testing: Perdix 2. Clock controls are unavailable for these models.")).toBeTruthy();
    fireEvent.click(button("Find dive computer"));
    await screen.findByRole("combobox", { name: "Dive computer" });
    expect(bridge.sent.filter((call) => call.name === "scan_computers").map((call) => call.args)).toEqual([
      { includeExperimental: false }, { includeExperimental: true },
    ]);
  });

  it("says so when nothing was found", async () => {
    await open(bridgeWith([]));
    await scan();
    expect(screen.getByText(/^No enabled computer found\./)).toBeTruthy();
  });
});

describe("the clock", () => {
  it("reads, then sets, and shows each verdict against this computer", async () => {
    const bridge = bridgeWith([teric1]);
    bridge.answers.set("read_computer_clock", async () => ({ computerLocalSeconds: 1_000_000 - 3725, systemLocalSeconds: 1_000_000, checkedAt: 0, written: false }));
    bridge.answers.set("set_computer_clock", async () => ({ computerLocalSeconds: 1_000_001, systemLocalSeconds: 1_000_000, checkedAt: 0, written: true }));
    await open(bridge);
    await scan();
    fireEvent.click(button("Check clock"));
    await screen.findByText("The Teric is 1 h 2 min 5 s behind this computer.");
    fireEvent.click(button("Set computer time"));
    await screen.findByText("Clock updated and checked.");
    expect(bridge.sent.filter((call) => call.name.endsWith("_computer_clock")).map((call) => call.args)).toEqual([{ id: "c1" }, { id: "c1" }]);
  });
});

describe("the download test", () => {
  const report = (mode: TestReport["mode"], outcome: string): TestReport => ({
    model: "Teric", mode, outcome, elapsedMs: 5000, entriesRead: 3, decodedDives: 3, skippedEntries: 0, sampleDigest: "d".repeat(64),
    transfer: { acknowledgedWrites: mode === "acknowledged", elapsedMs: 4000, bytesReceived: 2048 }, error: null, reportSaved: true,
  });

  it("replaces only the result of the mode run again, and compares the two", async () => {
    const bridge = bridgeWith([teric1]);
    const outcomes = ["sample-complete", "sample-complete", "time-limit"];
    bridge.answers.set("test_computer_download", async (args) => report(args!.writeMode as TestReport["mode"], outcomes.shift()!));
    await open(bridge);
    await scan();
    fireEvent.click(button("Test acknowledged writes"));
    await screen.findByRole("region", { name: "Acknowledged test result" });
    fireEvent.click(button("Test faster writes"));
    await screen.findByText(/^Both tests read the same 3 recordings\./);
    fireEvent.click(button("Test faster writes"));
    await screen.findByText("Complete both tests successfully to compare transfer time.");
    const results = screen.getByRole("status", { name: "Download test results" });
    expect(within(results).getByRole("region", { name: "Acknowledged test result" }).textContent).toContain("Sample completed · 3 recordings received");
    expect(within(results).getByRole("region", { name: "Faster · flow controlled test result" }).textContent).toContain("Two-minute limit reached");
    expect(results.textContent).toContain("Diagnostic counters saved on this computer. No dives were imported.");
  });
});

/** Scans, finds one Teric and starts a download whose answer the test gives. */
async function startDownload() {
  const bridge = bridgeWith([teric1]);
  const answer = deferred<unknown>();
  bridge.answers.set("download_computer", () => answer.promise);
  const host = await open(bridge);
  await scan();
  fireEvent.click(button("Download dives"));
  return { bridge, answer, host };
}

describe("a download", () => {
  it("shows its own progress, 100 % only once the command answered, and hands the review to the frame", async () => {
    const { bridge, answer, host } = await startDownload();
    await screen.findByText("Connecting to your Teric…");
    const { operation } = bridge.sent.find((call) => call.name === "download_computer")!.args as { operation: string };
    expect(operation).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(vi.mocked(bridge.listen).mock.invocationCallOrder[0]!).toBeLessThan(
      vi.mocked(bridge.invoke).mock.invocationCallOrder[names(bridge).indexOf("download_computer")]!);
    const shown = () => document.querySelector(".computer-progress p")!.textContent;
    for (const [event, expected] of [
      [{ operation, completed: 10, total: 40 }, "Downloading dives… 25%"],
      [{ operation, completed: 30, total: 0 }, "Downloading dives… 25%"],
      [{ operation, completed: 30 }, "Downloading dives… 25%"],
      [{ operation: "another window", completed: 39, total: 40 }, "Downloading dives… 25%"],
      [{ operation, completed: 40, total: 40 }, "Downloading dives… 99%"],
    ] as const) {
      bridge.emit("computer-progress", event);
      await waitFor(() => expect(shown()).toBe(expected));
    }
    // The scan's action came and went first.
    expect(host.busy).toEqual([true, false, true]);
    answer.resolve(download);
    await waitFor(() => expect(host.reviews).toEqual([[payload, "Shearwater Teric Bluetooth download"]]));
    await waitFor(() => expect(host.busy).toEqual([true, false, true, false]));
    const worker = FakeWorker.started[0]!;
    expect(worker.url).toBe("/workers/computer-import.js");
    expect(worker.options).toEqual({ type: "module" });
    expect(worker.posted).toEqual([{ raw: download, device: teric1, existing: [] }]);
    expect(worker.terminated).toBe(true);
    bridge.emit("computer-progress", { operation, completed: 1, total: 40 });
    expect(screen.queryByText(/Downloading dives/)).toBeNull();
  });

  it.each([
    ["the command fails", () => Promise.reject("Bluetooth timed out while connecting. Enable upload mode on the computer again, then retry."),
      { result: payload }, "Bluetooth timed out while connecting. Enable upload mode on the computer again, then retry."],
    ["the worker cannot run", async () => download, null,
      "The downloaded dives could not be prepared. Your saved download is available to retry."],
    ["the worker refuses the download", async () => download, { error: "The computer returned an unreadable download." },
      "The computer returned an unreadable download."],
  ])("when %s, shows the sentence in the saved download it fetches again", async (_, command, worker, sentence) => {
    const bridge = bridgeWith([teric1]);
    const pending = [null, summary];
    bridge.answers.set("pending_computer_review", async () => pending.shift() ?? null);
    bridge.answers.set("download_computer", command);
    FakeWorker.answer = worker;
    const host = await open(bridge);
    await scan();
    fireEvent.click(button("Download dives"));
    const panel = await screen.findByRole("region", { name: "Saved computer download" });
    expect(within(panel).getByRole("alert").textContent).toBe(sentence);
    expect(within(panel).getByText("Shearwater Teric · 3 downloaded recordings", { exact: false })).toBeTruthy();
    expect(button("Download dives").disabled).toBe(true);
    expect(host.reviews).toEqual([]);
    expect(FakeWorker.started.every((started) => started.terminated)).toBe(true);
  });

  it("ends a cancelled download with one sentence even when the command answered", async () => {
    const { bridge, answer, host } = await startDownload();
    fireEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    await screen.findByText("Cancelling…");
    expect(button("Cancel").disabled).toBe(true);
    await waitFor(() => expect(names(bridge)).toContain("cancel_computer_download"));
    answer.resolve(download);
    expect((await screen.findByRole("alert")).textContent).toBe("Download cancelled. Nothing was imported.");
    expect(host.reviews).toEqual([]);
    expect(FakeWorker.started).toEqual([]);
  });

  it("keeps running and says so when the cancel request fails", async () => {
    const bridge = bridgeWith([teric1]);
    bridge.answers.set("download_computer", () => new Promise(() => {}));
    bridge.answers.set("cancel_computer_download", () => Promise.reject("no"));
    const host = await open(bridge);
    await scan();
    fireEvent.click(button("Download dives"));
    fireEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Could not cancel the connection. Wait for it to finish or time out before trying again.");
    expect(button("Cancel").disabled).toBe(false);
    expect(host.busy).toEqual([true, false, true]);
  });
});

describe("a saved download", () => {
  it("blocks a new download, reopens the review without downloading, and is discarded on the second word", async () => {
    const bridge = bridgeWith([teric1], summary);
    bridge.answers.set("load_computer_review", async () => ({ computer: teric1, download }));
    const host = await open(bridge);
    const panel = screen.getByRole("region", { name: "Saved computer download" });
    expect(within(panel).getByRole("heading", { name: "Continue your import" })).toBeTruthy();
    await scan();
    expect(button("Download dives").disabled).toBe(true);
    expect(screen.getByText("Finish or discard your saved download before downloading again.")).toBeTruthy();
    fireEvent.click(button("Resume review"));
    await waitFor(() => expect(host.reviews).toEqual([[payload, "Shearwater Teric saved download"]]));
    expect(bridge.sent.find((call) => call.name === "load_computer_review")!.args).toEqual({ token: "t1" });
    expect(names(bridge)).not.toContain("download_computer");
    fireEvent.click(button("Discard saved download"));
    fireEvent.click(button("Keep download"));
    fireEvent.click(button("Discard saved download"));
    fireEvent.click(button("Confirm discard"));
    await waitFor(() => expect(screen.queryByRole("region", { name: "Saved computer download" })).toBeNull());
    expect(bridge.sent.filter((call) => call.name === "discard_computer_review").map((call) => call.args)).toEqual([{ token: "t1" }]);
    expect(button("Download dives").disabled).toBe(false);
  });

  const unreadable = "`computer` in the saved review: invalid type: an integer, expected struct Computer";
  it.each([
    ["on opening", [{ message: unreadable, token: "t9" }]],
    ["after the download it refused", [null, { message: unreadable, token: "t9" }]],
  ])("shows a saved review that cannot be read %s as the error, to be discarded by its token", async (_, answers) => {
    const bridge = bridgeWith([teric1]);
    bridge.answers.set("pending_computer_review", async () => {
      const next = answers.shift() ?? null;
      if (next) throw next;
      return next;
    });
    bridge.answers.set("download_computer", () => Promise.reject(unreadable));
    await open(bridge);
    const downloading = answers.length > 0;
    if (downloading) {
      await scan();
      fireEvent.click(button("Download dives"));
    }
    const panel = await screen.findByRole("region", { name: "Saved computer download" });
    expect(within(panel).getByRole("alert").textContent).toBe(unreadable);
    expect(within(panel).queryByRole("button", { name: "Resume review" })).toBeNull();
    expect(within(panel).queryByText(/downloaded recordings/)).toBeNull();
    if (!downloading) await scan();
    expect(button("Download dives").disabled).toBe(true);
    fireEvent.click(button("Discard saved download"));
    fireEvent.click(button("Confirm discard"));
    await waitFor(() => expect(screen.queryByRole("region", { name: "Saved computer download" })).toBeNull());
    expect(bridge.sent.filter((call) => call.name === "discard_computer_review").map((call) => call.args)).toEqual([{ token: "t9" }]);
    expect(names(bridge)).not.toContain("load_computer_review");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(button("Download dives").disabled).toBe(false);
  });

  it("shows a saved review that cannot be read as the error, with downloads still open", async () => {
    const bridge = bridgeWith([teric1]);
    bridge.answers.set("pending_computer_review", () => Promise.reject("The saved download review could not be read."));
    await open(bridge);
    expect(screen.getByRole("alert").textContent).toBe("The saved download review could not be read.");
  });
});
