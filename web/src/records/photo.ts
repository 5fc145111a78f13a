// Preparing a record photo from a file the diver chose: a JPEG data URL small enough to keep inside the
// record, tried from the largest size and best quality down. The drawing tools are given, so that tests
// can stand in for the canvas.

import { fail } from "../errors";

const jpegPrefix = "data:image/jpeg;base64,";
/** Characters of the data URL, the whole photo kept inside the record. */
export const maxPhotoLength = 2_097_152;
export const photoFill = "#f4efe4";
export const photoQualities = [0.8, 0.65, 0.5] as const;
export const acceptedPhotoTypes = ["image/jpeg", "image/png", "image/webp"] as const;

/** 1,600 pixels, then three quarters of the last, rounded down, while at least 200. */
export const photoTargets: readonly number[] = (() => {
  const targets: number[] = [];
  for (let target = 1600; target >= 200; target = Math.floor(target * 0.75)) targets.push(target);
  return targets;
})();

export interface DecodedPhoto {
  width: number;
  height: number;
  source: CanvasImageSource;
}

export interface PhotoSurface {
  /** Fills the surface with the colour and draws the photo over all of it. */
  paint(photo: DecodedPhoto, fill: string): void;
  encode(quality: number): string;
}

export interface PhotoTools {
  /** Rejects when the file cannot be decoded. */
  decode(file: Blob): Promise<DecodedPhoto>;
  /** A drawing surface of that size, or null when none can be had. */
  surface(width: number, height: number): PhotoSurface | null;
}

/** The size the photo is drawn at for a target: its longer side at most the target, never enlarged. */
export function scaledSize(width: number, height: number, target: number): { width: number; height: number } {
  const factor = Math.min(1, target / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}

export async function preparePhoto(file: Blob, tools: PhotoTools = canvasTools): Promise<string> {
  if (!(acceptedPhotoTypes as readonly string[]).includes(file.type)) fail("Choose a JPEG, PNG, or WebP image.");
  let photo: DecodedPhoto;
  try {
    photo = await tools.decode(file);
  } catch {
    fail("Could not open this photo. Choose a readable JPEG, PNG, or WebP image.");
  }
  if (!(photo.width > 0 && photo.height > 0)) fail("Could not read this photo’s dimensions.");
  for (const target of photoTargets) {
    const size = scaledSize(photo.width, photo.height, target);
    const surface = tools.surface(size.width, size.height);
    if (!surface) fail("Could not prepare this image.");
    surface.paint(photo, photoFill);
    for (const quality of photoQualities) {
      const url = surface.encode(quality);
      if (!url.startsWith(jpegPrefix)) fail("Could not prepare a JPEG copy of this photo.");
      if (url.length <= maxPhotoLength) return url;
    }
  }
  fail("Could not prepare this photo for saving. Try another photo.");
}

/** A new canvas of that size with its 2D context, or null when the page has none. */
export function canvas2d(width: number, height: number): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } | null {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  return context ? { canvas, context } : null;
}

/** The page's own tools: the browser's image decoder and a canvas. */
export const canvasTools: PhotoTools = {
  async decode(file) {
    const bitmap = await createImageBitmap(file);
    return { width: bitmap.width, height: bitmap.height, source: bitmap };
  },
  surface(width, height) {
    const drawing = canvas2d(width, height);
    if (!drawing) return null;
    const { canvas, context } = drawing;
    return {
      paint(photo, fill) {
        context.fillStyle = fill;
        context.fillRect(0, 0, width, height);
        context.drawImage(photo.source, 0, 0, width, height);
      },
      encode: (quality) => canvas.toDataURL("image/jpeg", quality),
    };
  },
};
