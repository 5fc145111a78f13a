// The worker entries as the page starts them: one message in, exactly one answer out.

import { afterEach, describe, expect, it, vi } from "vitest";
import { download, rawDive, teric } from "./fixtures/downloads";
import { writeFit } from "./testing/fitWriter";

/** The least dive a FIT file can hold: a diving session and two records. */
const diveFit = () => {
  const start = new Date("2025-01-05T10:00:00Z");
  return writeFit([
    { message: "session", values: { start_time: start, sport: 53 } },
    { message: "record", values: { timestamp: start, depth: 0 } },
    { message: "record", values: { timestamp: new Date(start.getTime() + 60_000), depth: 6 } },
  ]);
};

type Handler = ((event: { data: unknown }) => void) | null;
const scope = globalThis as unknown as { onmessage: Handler };

/** Loads a worker entry afresh and sends it one message; resolves with what it posted. */
async function send(entry: () => Promise<unknown>, data: unknown): Promise<unknown[]> {
  const posted: unknown[] = [];
  vi.stubGlobal("postMessage", (message: unknown) => posted.push(message));
  vi.resetModules();
  await entry();
  const handler = scope.onmessage;
  handler?.({ data });
  // A second message finds no handler: the caller ends the worker after its answer.
  expect(scope.onmessage).toBeNull();
  await vi.waitFor(() => expect(posted.length).toBeGreaterThan(0));
  return posted;
}

afterEach(() => {
  scope.onmessage = null;
});

describe("the file import worker", () => {
  const file = () => import("./fileImport.worker");
  const xml = "<divelog><dives><dive date='2024-06-01' time='09:00:00' duration='10'><depth max='5 m'/></dive></dives></divelog>";

  it("reads transferred bytes", async () => {
    const bytes = new TextEncoder().encode(xml).buffer;
    const [answer] = await send(file, { bytes, name: "log.xml" });
    expect((answer as { result: { records: unknown[] } }).result.records).toHaveLength(1);
  });

  it("reads a FIT file, whose reader comes in its own chunk", async () => {
    const bytes = diveFit().buffer;
    const [answer] = await send(file, { bytes, name: "dive.FIT" });
    expect((answer as { result: { records: unknown[] } }).result.records).toHaveLength(1);
  });

  it.each([
    [{ bytes: "text", name: "log.xml" }, { error: "The selected file could not be read." }],
    [null, { error: "The selected file could not be read." }],
    [{ bytes: new ArrayBuffer(4), name: "log.doc" }, { error: "Choose a UDDF, Subsurface XML, or Garmin FIT file." }],
  ])("answers %j with one sentence", async (data, expected) => {
    expect(await send(file, data)).toEqual([expected]);
  });
});

describe("the computer-import worker", () => {
  const computer = () => import("./computerImport.worker");

  it("answers a download with its records", async () => {
    const [answer] = await send(computer, { raw: download([rawDive(1)]), device: teric, existing: [] });
    expect((answer as { result: { records: unknown[] } }).result.records).toHaveLength(1);
  });

  it.each([
    [undefined, { error: "The computer returned an unreadable download." }],
    [{ raw: download([]), device: null }, { error: "The download does not name the dive computer it came from." }],
  ])("answers %j with one sentence", async (data, expected) => {
    expect(await send(computer, data)).toEqual([expected]);
  });
});
