// The rules of the dive computers screen that need no screen: the shapes the computer commands answer,
// the progress of a download, the clock verdict, the comparison of the two download tests and the
// line that says what the running action is doing.

export interface Capabilities {
  experimental: boolean;
  readClock: boolean;
  setClock: boolean;
}

export interface Computer {
  id: string;
  maker: string;
  model: string;
  capabilities: Capabilities;
  hasCheckpoint: boolean;
}

export interface ModelInfo {
  model: string;
  capabilities: Capabilities;
}

export interface ReviewSummary {
  token: string;
  computer: Computer;
  downloadedAt: number;
  dives: number;
}

/** A saved review known only by its token: its summary could not be read, yet it can be discarded. */
export interface UnreadableReview {
  token: string;
  computer?: undefined;
}

export type SavedDownload = ReviewSummary | UnreadableReview;

/**
 * The saved review a failed `pending_computer_review` still names: a stored review that cannot be summarised
 * fails with {message, token}, so the diver can discard what would otherwise block every download.
 */
export function unreadableReview(reason: unknown): UnreadableReview | null {
  if (typeof reason !== "object" || reason === null || !("token" in reason)) return null;
  return typeof reason.token === "string" ? { token: reason.token } : null;
}

export interface Clock {
  computerLocalSeconds?: number | null;
  systemLocalSeconds: number;
  checkedAt: number;
  written: boolean;
}

export type WriteMode = "acknowledged" | "flow-controlled";

export interface TransferStats {
  acknowledgedWrites?: boolean;
  elapsedMs?: number;
  readWaitMs?: number;
  writeWaitMs?: number;
  parseMs?: number;
  bytesReceived?: number;
  failure?: unknown;
}

export interface TestReport {
  model: string;
  mode: WriteMode;
  outcome: string;
  elapsedMs: number;
  entriesRead: number;
  decodedDives: number;
  skippedEntries: number;
  sampleDigest: string | null;
  transfer: TransferStats | null;
  error: string | null;
  reportSaved: boolean;
}

export type Action =
  | "resume" | "discard" | "scan" | "test-acknowledged" | "test-flow-controlled" | "clock-read" | "clock-set" | "download";

export const cancelledDownload = "Download cancelled. Nothing was imported.";
export const chooseComputerFirst = "Choose your computer first.";

/** The display name of the chosen computer. */
export const displayName = (computer: Computer | undefined): string => computer?.model ?? "dive computer";

/** "{maker} {model}", with the 1-based position when the scan found more than one. */
export const computerChoice = (computer: Computer, at: number, count: number): string =>
  `${computer.maker} ${computer.model}${count > 1 ? ` · ${at + 1}` : ""}`;

export interface ProgressEvent {
  operation?: unknown;
  completed?: unknown;
  total?: unknown;
}

/**
 * The whole percentage an event of our operation shows, or null when the event changes nothing. 100 is kept
 * for the moment the command has returned, so even the final report shows 99.
 */
export function progressPercent(event: ProgressEvent, operation: string): number | null {
  const { completed, total } = event;
  if (event.operation !== operation || typeof total !== "number" || !(total > 0)) return null;
  if (typeof completed !== "number" || !Number.isFinite(completed)) return null;
  return Math.min(99, Math.max(0, Math.round((100 * completed) / total)));
}

/** "1 h 2 min 5 s", the hours left out when there are none. */
export function durationText(seconds: number): string {
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  return `${hours > 0 ? `${hours} h ` : ""}${minutes} min ${seconds % 60} s`;
}

export function clockVerdict(clock: Clock, name: string): string {
  const computer = clock.computerLocalSeconds;
  if (computer === undefined || computer === null) return `Time sent, but it could not be read back. Check the ${name} display.`;
  const difference = computer - clock.systemLocalSeconds;
  if (Math.abs(difference) <= 5) return clock.written ? "Clock updated and checked." : "The clocks agree within a few seconds.";
  const direction = difference < 0 ? "behind" : "ahead of";
  const still = clock.written ? "Time sent, but the clocks still differ. " : "";
  return `${still}The ${name} is ${durationText(Math.abs(difference))} ${direction} this computer.`;
}

/** Seconds with one decimal: "12.3 s". */
export const secondsText = (ms: number | undefined): string => `${((ms ?? 0) / 1000).toFixed(1)} s`;

const successfulOutcomes = new Set(["sample-complete", "history-complete"]);

export function testSucceeded(report: TestReport): boolean {
  const { transfer } = report;
  return successfulOutcomes.has(report.outcome) && report.entriesRead > 0 && report.decodedDives === report.entriesRead
    && report.skippedEntries === 0 && transfer !== null && transfer !== undefined
    && (transfer.failure === undefined || transfer.failure === null) && (transfer.elapsedMs ?? 0) > 0;
}

/** What the two tests say side by side; null until both modes have a report. */
export function testComparison(reports: TestReport[]): string | null {
  const acknowledged = reports.find((report) => report.mode === "acknowledged");
  const fast = reports.find((report) => report.mode === "flow-controlled");
  if (!acknowledged || !fast) return null;
  if (!testSucceeded(acknowledged) || !testSucceeded(fast)) return "Complete both tests successfully to compare transfer time.";
  if (!acknowledged.sampleDigest || acknowledged.sampleDigest !== fast.sampleDigest
    || acknowledged.entriesRead !== fast.entriesRead || acknowledged.model !== fast.model) {
    return "These tests read different recordings, so their times cannot be compared directly.";
  }
  if (!acknowledged.transfer!.acknowledgedWrites || fast.transfer!.acknowledgedWrites) {
    return "The tests did not use the expected write modes. Run both tests again.";
  }
  return `Both tests read the same ${acknowledged.entriesRead} recordings. Transfer time: ${secondsText(acknowledged.transfer!.elapsedMs)} `
    + `acknowledged, ${secondsText(fast.transfer!.elapsedMs)} faster mode. A short test does not establish full-download reliability.`;
}

export const modeNames: Record<WriteMode, string> = { acknowledged: "Acknowledged", "flow-controlled": "Faster · flow controlled" };

export const outcomeNames: Record<string, string> = {
  "sample-complete": "Sample completed",
  "history-complete": "Available history completed",
  "time-limit": "Two-minute limit reached",
  cancelled: "Cancelled",
  failed: "Stopped with an error",
};

/** The one line of the status area while an action other than resume or discard runs. */
export function statusLine(action: Action, cancelling: boolean, progress: number | null, name: string): string {
  if (cancelling) return "Cancelling…";
  switch (action) {
    case "test-acknowledged":
    case "test-flow-controlled":
      return "Testing the Teric download… Stops after 3 recordings or two minutes, then disconnects.";
    case "clock-read":
      return `Reading the ${name} clock…`;
    case "clock-set":
      return `Setting the ${name} clock and checking it…`;
    case "scan":
      return "Looking for your dive computer…";
    default:
      if (progress === null) return `Connecting to your ${name}…`;
      return progress === 100 ? "Preparing your dive review…" : `Downloading dives… ${progress}%`;
  }
}

/** "Awaiting hardware testing: …", naming every experimental model. */
export const experimentalLine = (models: ModelInfo[]): string =>
  `Awaiting hardware testing: ${models.filter((info) => info.capabilities.experimental).map((info) => info.model).join(", ")}. `
  + "Clock controls are unavailable for these models.";
