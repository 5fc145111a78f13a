// The social post's tools through the photo worker, with a stand-in worker speaking its two messages: the
// preparation's own steps and sentences hold, and every worker is ended once its photo is done.

import { describe, expect, it } from "vitest";
import { newShareState, socialTexts } from "./socialPost";
import { type PhotoWorker, workerPostTools } from "./postPhotoWorker";
import { preparePhotos, type SharePhoto } from "./socialPrepare";

type Answer = (message: Record<string, unknown>) => unknown;

function fakeWorkers(answer: Answer) {
  const seen: Record<string, unknown>[] = [];
  let ended = 0;
  const start = (): PhotoWorker => {
    const worker: PhotoWorker = {
      onmessage: null,
      onerror: null,
      postMessage(message) {
        seen.push(message as Record<string, unknown>);
        const reply = answer(message as Record<string, unknown>);
        queueMicrotask(() => (reply === "crash" ? worker.onerror?.({}) : worker.onmessage?.({ data: reply })));
      },
      terminate: () => void ended++,
    };
    return worker;
  };
  return { tools: workerPostTools(start), seen, ended: () => ended };
}

const jpeg = new Blob(["out"], { type: "image/jpeg" });
const works: Answer = (message) => ("photo" in message ? { width: 2000, height: 1000 } : { jpeg });
const shared = (id: string): SharePhoto => ({ id, name: `${id}.jpg`, read: async () => new Blob([id], { type: "image/jpeg" }) });
const square = { ...newShareState(["a", "b"], "t").drafts.Other, format: "square" as const };
const prepare = (tools: ReturnType<typeof fakeWorkers>["tools"]) =>
  preparePhotos([shared("a"), shared("b")], square, tools, () => {}, new AbortController().signal);

describe("the photo worker's tools", () => {
  it("sends each photo, then its placement on white at the format's size and the quality, one worker a photo", async () => {
    const { tools, seen, ended } = fakeWorkers(works);
    const result = await prepare(tools);
    if (!("prepared" in result)) throw new Error("not prepared");
    expect(result.prepared.map((photo) => [photo.name, photo.blob])).toEqual([["01-photo.jpg", jpeg], ["02-photo.jpg", jpeg]]);
    expect(seen[1]).toEqual({ width: 1080, height: 1080, at: { left: 0, top: 270, width: 1080, height: 540 }, fill: "#ffffff", quality: 0.92 });
    expect(seen.filter((message) => "photo" in message)).toHaveLength(2);
    expect(ended()).toBe(2);
  });

  it.each<[string, Answer, string]>([
    ["a photo that does not decode", () => ({ error: "decode" }), socialTexts.unreadable],
    ["no canvas in the worker", (m) => ("photo" in m ? { width: 10, height: 10 } : { error: "canvas" }), socialTexts.noCanvas],
    ["a worker that fails", (m) => ("photo" in m ? { width: 10, height: 10 } : "crash"), socialTexts.noCanvas],
    ["no JPEG from the encoder", (m) => ("photo" in m ? { width: 10, height: 10 } : { jpeg: null }), socialTexts.jpeg],
  ])("names the photo and the reason for %s, and ends its worker", async (_name, answer, reason) => {
    const { tools, ended } = fakeWorkers(answer);
    expect(await prepare(tools)).toEqual({ failure: `a.jpg: ${reason}${socialTexts.tryAgain}` });
    expect(ended()).toBe(1);
  });
});
