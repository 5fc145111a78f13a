// The social post's photo worker: decodes one photo, then draws it on a canvas of the format's size and
// encodes the JPEG, so that the page's script is never held by the decoder or the encoder. Messages, in turn:
// {photo: Blob} → {width, height} or {error}; then {width, height, at, fill, quality} → {jpeg} or {error}.

import type { Placement } from "./socialPost";

interface Scope {
  onmessage: ((event: { data: unknown }) => void) | null;
  postMessage(message: unknown): void;
}

interface DrawJob {
  width: number;
  height: number;
  at: Placement;
  fill: string;
  quality: number;
}

const scope = globalThis as unknown as Scope;
let decoded: ImageBitmap | null = null;

async function answer(data: unknown): Promise<unknown> {
  const message = (data ?? {}) as { photo?: unknown };
  if (message.photo instanceof Blob) {
    try {
      decoded = await createImageBitmap(message.photo);
    } catch {
      return { error: "decode" };
    }
    return { width: decoded.width, height: decoded.height };
  }
  const job = data as DrawJob;
  if (!decoded) return { error: "decode" };
  const canvas = new OffscreenCanvas(job.width, job.height);
  const context = canvas.getContext("2d");
  if (!context) return { error: "canvas" };
  context.fillStyle = job.fill;
  context.fillRect(0, 0, job.width, job.height);
  context.drawImage(decoded, job.at.left, job.at.top, job.at.width, job.at.height);
  decoded.close();
  decoded = null;
  try {
    return { jpeg: await canvas.convertToBlob({ type: "image/jpeg", quality: job.quality }) };
  } catch {
    return { jpeg: null };
  }
}

scope.onmessage = (event) => {
  answer(event.data).then((reply) => scope.postMessage(reply), () => scope.postMessage({ error: "canvas" }));
};
