// The command wrapper: the one module that reaches the desktop shell's script bridge (window.quorvel).
// `native` is fixed when the page loads; outside the shell (browser preview) writes refuse before anything is sent.

import type { CommandArgs, CommandName, CommandResult, NativeEventName, NativeEvents } from "./commands";
import { type BasedAnswer, SnapshotBases } from "./snapshotChanges";
import { RecordPieces } from "./snapshotPieces";

/** What the shell injects into the page before any script runs. */
export interface QuorvelBridge {
  invoke(name: string, args?: Record<string, unknown>, options?: unknown): Promise<unknown>;
  /** The same call naming the token of the snapshot the page holds, so that a snapshot can come as a change. */
  invokeWithBase?(
    name: string, args: Record<string, unknown>, base: string, take?: (text: string, total: number) => unknown[],
  ): Promise<BasedAnswer>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  currentWindow: NativeWindow;
  app: { name(): Promise<string>; version(): Promise<string> };
  /** The loopback origin (with its per-run secret path) that serves granted files to media elements. */
  mediaOrigin?: string;
}

export interface CloseRequest {
  preventDefault(): void;
}

export interface NativeWindow {
  label: string;
  onCloseRequested(handler: (event: CloseRequest) => void | Promise<void>): Promise<() => void>;
  destroy(): Promise<void>;
}

declare global {
  interface Window {
    __QUORVEL_NATIVE__?: boolean;
    quorvel?: QuorvelBridge;
  }
}

/** True inside the desktop shell; read once, when this module loads. */
export const native: boolean = typeof window !== "undefined" && window.__QUORVEL_NATIVE__ === true;

/** Answer of a bridge call made outside the shell, where no bridge exists. */
export const outsideShellSentence = "Open the native desktop app to use this.";

/** The sentence each write gives in the browser preview, by library operation. */
export const browserPreviewRefusals = {
  reviewImportInventory: "Open the native desktop app to review an import.",
  commitImportPlan: "Open the native desktop app to import and save dives.",
  saveDraft: "Open the native desktop app to save a draft.",
  saveTripDraft: "Open the native desktop app to save a draft.",
  saveTrip: "Open the native desktop app to save trips.",
  saveDiveTags: "Open the native desktop app to save tags.",
  saveDiveDetails: "Open the native desktop app to save dive details.",
  createManualDive: "Open the desktop app to add a dive.",
  saveDiveBuddies: "Open the desktop app to save buddies.",
  batchEditDives: "Open the native desktop app to edit dives.",
  saveGear: "Open the native app to save gear.",
  saveGearUsage: "Open the native app to link gear.",
  addGearService: "Open the native app to save service history.",
  deleteGear: "Open the native app to delete equipment.",
  saveCritter: "Open the native app to save critters.",
  saveSighting: "Open the native app to save sightings.",
} as const;
export type WriteOperation = keyof typeof browserPreviewRefusals;

/** Browser-preview texts that are not a write's refusal. */
export const browserPreviewTexts = {
  notice: "Browser preview · Run the native desktop app to import dives and save your library.",
  fileImport: "Imports are available in the native desktop app.",
  account: "Open the native desktop app to connect your account.",
} as const;

function bridge(): QuorvelBridge | null {
  return native && window.quorvel ? window.quorvel : null;
}

// The arguments object may be left out only when every key of the command is optional.
type ArgsAndOptions<K extends CommandName> =
  Record<string, never> extends CommandArgs<K>
    ? [args?: CommandArgs<K>, options?: unknown]
    : [args: CommandArgs<K>, options?: unknown];

// The snapshots of this page load that the native side may answer a change against.
const bases = new SnapshotBases();

async function invokeFromBase(send: (base: string) => Promise<BasedAnswer>): Promise<unknown> {
  const base = bases.take();
  let answer: BasedAnswer;
  try {
    answer = await send(base);
  } catch (failure) {
    bases.abandon(base);
    throw failure;
  }
  return bases.settle(base, answer);
}

/**
 * Sends a named command: resolves with the command's JSON result and rejects with its failure (see
 * CommandFailure), unchanged. A snapshot that came as a change is the whole snapshot again by then. No retry,
 * no time-out.
 */
export function invoke<K extends CommandName>(name: K, ...[args, options]: ArgsAndOptions<K>): Promise<CommandResult<K>> {
  const shell = bridge();
  if (!shell) return Promise.reject(outsideShellSentence);
  const sent = (args ?? {}) as Record<string, unknown>;
  const withBase = shell.invokeWithBase;
  if (!withBase || options !== undefined) return shell.invoke(name, sent, options) as Promise<CommandResult<K>>;
  const pieces = new RecordPieces();
  return invokeFromBase((base) => withBase.call(shell, name, sent, base, pieces.take)) as Promise<CommandResult<K>>;
}

/** Throws the operation's browser-preview sentence outside the shell; for writes that check other things first. */
export function requireNative(operation: WriteOperation): void {
  if (!native) throw browserPreviewRefusals[operation];
}

/** Sends a write command, or, outside the shell, rejects with the operation's sentence and sends nothing. */
export function invokeWrite<K extends CommandName>(
  operation: WriteOperation,
  name: K,
  ...rest: ArgsAndOptions<K>
): Promise<CommandResult<K>> {
  if (!native) return Promise.reject(browserPreviewRefusals[operation]);
  return invoke(name, ...rest);
}

/** The shell's loopback media origin, or null when it offers none (or outside the shell). */
export function mediaOrigin(): string | null {
  const origin = bridge()?.mediaOrigin;
  return typeof origin === "string" && origin !== "" ? origin.replace(/\/+$/, "") : null;
}

/** Subscribes to a native event; resolves with the function that ends the subscription. Outside the shell no event ever comes. */
export function listen<E extends NativeEventName>(event: E, handler: (payload: NativeEvents[E]) => void): Promise<() => void> {
  const shell = bridge();
  if (!shell) return Promise.resolve(() => {});
  return shell.listen(event, handler as (payload: unknown) => void);
}

/** The page's own window ("main"), or null outside the shell, where there is no window to guard. */
export function currentWindow(): NativeWindow | null {
  return bridge()?.currentWindow ?? null;
}

export function appName(): Promise<string> {
  const shell = bridge();
  return shell ? shell.app.name() : Promise.reject(outsideShellSentence);
}

export function appVersion(): Promise<string> {
  const shell = bridge();
  return shell ? shell.app.version() : Promise.reject(outsideShellSentence);
}
