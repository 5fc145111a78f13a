// Preparing a social post's photos as JPEGs of the format's size, and exporting them with the caption to a
// new folder. The drawing tools and the command are given, so that tests can stand in for the canvas and
// the native side.

import { failureText } from "../errors";
import { blobFromDataUrl } from "../library/dive/mediaSources";
import { canvas2d, canvasTools, type DecodedPhoto, preparePhoto } from "../records/photo";
import {
  type Draft, formatOf, placement, preparationFailure, preparedName, preparingText, socialTexts, treatmentOf,
  cutCaption, type Placement,
} from "./socialPost";

/** Larger photos are reduced by the photo routine first; nothing larger is ever drawn. */
export const maxPreparedSource = 10_485_760;
export const postFill = "#ffffff";
export const postQuality = 0.92;

/** A photo the diver may choose, with the way to read its bytes: null when it is gone. */
export interface SharePhoto {
  id: string;
  name: string;
  read(): Promise<Blob | null>;
}

/** What a decoded photo tells of itself; the tools keep what draws it. */
export interface PhotoSize {
  width: number;
  height: number;
}

export interface PostCanvas<P extends PhotoSize = DecodedPhoto> {
  /** Fills the canvas with the colour and draws the photo at its placement. */
  draw(photo: P, at: Placement, fill: string): void;
  /** The JPEG, or null when the canvas could not encode one. */
  encode(quality: number): Promise<Blob | null>;
}

export interface PostTools<P extends PhotoSize = DecodedPhoto> {
  /** Rejects when the photo cannot be decoded. */
  decode(photo: Blob): Promise<P>;
  /** A W × H canvas, or null without a 2D canvas. */
  canvas(width: number, height: number): PostCanvas<P> | null;
  /** The photo routine's JPEG data URL of a photo too large to draw. */
  reduce(photo: Blob): Promise<string>;
  /** Frees what decoding held, once drawn. */
  release?(photo: P): void;
}

export interface PreparedPhoto {
  name: string;
  blob: Blob;
}

export type Preparation = { prepared: PreparedPhoto[]; text: string } | { failure: string } | { cancelled: true };

class Refusal extends Error {}
const refuse = (sentence: string): never => {
  throw new Refusal(sentence);
};

async function readable(photo: SharePhoto, tools: PostTools<PhotoSize>): Promise<Blob> {
  let blob: Blob | null;
  try {
    blob = await photo.read();
  } catch (reason) {
    return refuse(failureText(reason));  // a native refusal as it was sent
  }
  if (!blob) return refuse(socialTexts.gone);
  if (blob.size <= maxPreparedSource) return blob;
  let reduced: string;
  try {
    reduced = await tools.reduce(blob);
  } catch {
    return refuse(socialTexts.unreadable);
  }
  return blobFromDataUrl(reduced);
}

async function prepareOne<P extends PhotoSize>(
  photo: SharePhoto, draft: Draft, index: number, tools: PostTools<P>,
): Promise<PreparedPhoto> {
  const format = formatOf(draft.format);
  const blob = await readable(photo, tools);
  if (blob.size === 0 || blob.size > maxPreparedSource) refuse(socialTexts.tooLarge);
  let decoded: P;
  try {
    decoded = await tools.decode(blob);
  } catch {
    return refuse(socialTexts.unreadable);
  }
  try {
    const at = placement(format.width, format.height, decoded.width, decoded.height, treatmentOf(draft, photo.id));
    const canvas = tools.canvas(format.width, format.height) ?? refuse(socialTexts.noCanvas);
    canvas.draw(decoded, at, postFill);
    const jpeg = await canvas.encode(postQuality);
    if (!jpeg || jpeg.type !== "image/jpeg") refuse(socialTexts.jpeg);
    return { name: preparedName(index), blob: jpeg as Blob };
  } catch (reason) {
    return refuse(reason instanceof Refusal ? reason.message : failureText(reason));
  } finally {
    tools.release?.(decoded);
  }
}

/** Each selected photo in order, reporting its progress; stops at the first failure or when cancelled. */
export async function preparePhotos<P extends PhotoSize>(
  photos: readonly SharePhoto[], draft: Draft, tools: PostTools<P>, onProgress: (text: string) => void, signal: AbortSignal,
): Promise<Preparation> {
  const chosen = draft.selected.map((id) => photos.find((photo) => photo.id === id));
  const prepared: PreparedPhoto[] = [];
  for (const [index, photo] of chosen.entries()) {
    if (signal.aborted) return { cancelled: true };
    onProgress(preparingText(index + 1, chosen.length));
    try {
      if (!photo) refuse(socialTexts.gone);
      prepared.push(await prepareOne(photo as SharePhoto, draft, index, tools));
    } catch (reason) {
      if (signal.aborted) return { cancelled: true };
      return { failure: preparationFailure(photo?.name ?? null, failureText(reason)) };
    }
  }
  if (signal.aborted) return { cancelled: true };
  return { prepared, text: socialTexts.ready };
}

/** The Base64 text of a prepared photo: its data URL after the first comma. */
export function readBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = typeof reader.result === "string" ? reader.result : "";
      const comma = url.indexOf(",");
      if (comma < 0) reject(new Error(socialTexts.readPrepared));
      else resolve(url.slice(comma + 1));
    };
    reader.onerror = () => reject(new Error(socialTexts.readPrepared));
    reader.readAsDataURL(blob);
  });
}

export type ExportCommand = (photos: string[], caption: string) => Promise<string | null>;

/** What the export answered, as the dialog shows it. */
export async function exportPrepared(
  prepared: readonly PreparedPhoto[], caption: string, send: ExportCommand, read: (blob: Blob) => Promise<string> = readBase64,
): Promise<{ text: string; saved: boolean }> {
  let photos: string[];
  try {
    photos = await Promise.all(prepared.map((photo) => read(photo.blob)));
  } catch {
    return { text: socialTexts.readPrepared, saved: false };
  }
  try {
    const folder = await send(photos, cutCaption(caption));
    return folder === null ? { text: socialTexts.cancelled, saved: false } : { text: socialTexts.saved + folder, saved: true };
  } catch (reason) {
    return { text: failureText(reason) || socialTexts.exportFailed, saved: false };
  }
}

/** The page's own tools: the browser's decoder, a canvas and the photo routine. */
export const canvasPostTools: PostTools = {
  decode: (photo) => canvasTools.decode(photo),
  canvas(width, height) {
    const drawing = canvas2d(width, height);
    if (!drawing) return null;
    const { canvas, context } = drawing;
    return {
      draw(photo, at, fill) {
        context.fillStyle = fill;
        context.fillRect(0, 0, width, height);
        context.drawImage(photo.source, at.left, at.top, at.width, at.height);
      },
      encode: (quality) => new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg", quality)),
    };
  },
  reduce: (photo) => preparePhoto(photo),
  release(photo) {
    if (typeof ImageBitmap !== "undefined" && photo.source instanceof ImageBitmap) photo.source.close();
  },
};
