// The browser sign-in attempt's calling order: start, a poll 500 ms after each answer, and the cancels.

import { describe, expect, it } from "vitest";
import { fakeBridge, loadWrapper } from "../testing/fakeBridge";

async function attempt(poll: (count: number) => unknown, startAnswer: () => Promise<unknown> = async () => ({ id: "f-1" })) {
  const bridge = fakeBridge();
  const log: string[] = [];
  let polls = 0;
  bridge.answers.set("desktop_oauth", async (args) => {
    const request = args!.request as { kind: string; id?: string };
    log.push(request.kind + (request.id ? ` ${request.id}` : ""));
    if (request.kind === "start") return startAnswer();
    if (request.kind === "cancel") return {};
    return poll(++polls);
  });
  await loadWrapper(bridge, true);
  const { startBrowserSignIn } = await import("./browserSignIn");
  const wait = async (ms: number) => void log.push(`wait ${ms}`);
  return { log, bridge, start: () => startBrowserSignIn("apple", 42, wait) };
}

describe("a browser sign-in attempt", () => {
  it("polls 500 ms after each answer until signed in, then cancels once", async () => {
    const { log, bridge, start } = await attempt((count) =>
      count < 3 ? { state: "pending" } : { state: "signedIn", account: { configured: true, user: { id: "u-1", email: null } } });
    const running = start();
    expect(await running.done).toEqual({ configured: true, user: { id: "u-1", email: null }, notice: null });
    running.cancel();  // after the end: nothing more is sent
    expect(log).toEqual(["start", "poll f-1", "wait 500", "poll f-1", "wait 500", "poll f-1", "cancel f-1"]);
    expect(bridge.sent.every((call) => call.args!.libraryScope === 42)).toBe(true);
  });

  it("cancelled before the start answers, sends no poll and cancels the flow it was given", async () => {
    let answer!: (value: unknown) => void;
    const { log, start } = await attempt(() => ({ state: "pending" }), () => new Promise((resolve) => (answer = resolve)));
    const running = start();
    running.cancel();
    answer({ id: "f-2" });
    expect(await running.done).toBeNull();
    expect(log).toEqual(["start", "cancel f-2"]);
  });

  it("ends with the poll's failure and still cancels", async () => {
    const { log, start } = await attempt(() => Promise.reject({ message: "Sign-in timed out. Please try again." }));
    await expect(start().done).rejects.toEqual({ message: "Sign-in timed out. Please try again." });
    expect(log).toEqual(["start", "poll f-1", "cancel f-1"]);
  });
});
