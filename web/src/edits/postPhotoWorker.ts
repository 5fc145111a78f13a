// The page's side of the social post's photo worker: the post's tools with the decoding, drawing and
// encoding done in a module worker, one worker a photo, ended when the photo is released. Where the web view
// has no worker canvas, the page draws the photos itself.

import { canvasPostTools, type PhotoSize, type PostTools } from "./socialPrepare";
import { socialTexts } from "./socialPost";

/** What the tools need of a worker; the tests stand in for it. */
export interface PhotoWorker {
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  postMessage(message: unknown): void;
  terminate(): void;
}

export const postPhotoWorkerUrl = "/workers/post-photo.js";

interface WorkerPhoto extends PhotoSize {
  worker: PhotoWorker;
}

type Reply = { width?: number; height?: number; jpeg?: Blob | null; error?: string };

// One request and its one reply; a worker that fails answers as a canvas that could not draw.
function ask(worker: PhotoWorker, message: unknown): Promise<Reply> {
  return new Promise((resolve) => {
    worker.onmessage = (event) => resolve((event.data ?? {}) as Reply);
    worker.onerror = () => resolve({ error: "canvas" });
    worker.postMessage(message);
  });
}

export function workerPostTools(start: () => PhotoWorker): PostTools<WorkerPhoto> {
  return {
    async decode(photo) {
      const worker = start();
      const reply = await ask(worker, { photo });
      if (reply.error || !reply.width || !reply.height) {
        worker.terminate();
        throw new Error(socialTexts.unreadable);
      }
      return { width: reply.width, height: reply.height, worker };
    },
    canvas(width, height) {
      let job: { photo: WorkerPhoto; message: unknown } | null = null;
      return {
        draw(photo, at, fill) {
          job = { photo, message: { width, height, at, fill } };
        },
        async encode(quality) {
          if (!job) return null;
          const reply = await ask(job.photo.worker, { ...(job.message as object), quality });
          if (reply.error) throw new Error(reply.error === "decode" ? socialTexts.unreadable : socialTexts.noCanvas);
          return reply.jpeg ?? null;
        },
      };
    },
    reduce: (photo) => canvasPostTools.reduce(photo),
    release(photo) {
      photo.worker.terminate();
    },
  };
}

/** The page's tools: the worker where the web view can draw in one, else the page's own canvas. */
export function pagePostTools(): PostTools<PhotoSize> {
  if (typeof Worker !== "function" || typeof OffscreenCanvas !== "function") return canvasPostTools;
  return workerPostTools(() => new Worker(postPhotoWorkerUrl, { type: "module" }) as unknown as PhotoWorker);
}
