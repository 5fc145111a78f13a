// The photo routine over a fake canvas: the order of sizes and qualities it tries, where it stops, and
// the sentence of each way it can fail.

import { describe, expect, it } from "vitest";
import { type DecodedPhoto, maxPhotoLength, photoTargets, preparePhoto, type PhotoTools, scaledSize } from "./photo";

const prefix = "data:image/jpeg;base64,";

/** Tools that decode to the given size and encode to a data URL of `length(width, quality)` characters. */
function fakeTools(width: number, height: number, length: (width: number, quality: number) => number) {
  const tried: string[] = [];
  const fills: string[] = [];
  const tools: PhotoTools = {
    decode: async () => ({ width, height, source: {} as CanvasImageSource }),
    surface(w, h) {
      return {
        paint: (_photo: DecodedPhoto, fill: string) => void fills.push(fill),
        encode(quality) {
          tried.push(`${w}x${h}@${quality}`);
          return prefix + "A".repeat(Math.max(1, length(w, quality) - prefix.length));
        },
      };
    },
  };
  return { tools, tried, fills };
}

const jpeg = new Blob(["x"], { type: "image/jpeg" });

describe("the photo routine", () => {
  it("tries 1,600 down to 213 pixels, each at 0.8, 0.65 and 0.5, and takes the first that fits", async () => {
    expect(photoTargets).toEqual([1600, 1200, 900, 675, 506, 379, 284, 213]);
    // fits only at 900 pixels and quality 0.65
    const { tools, tried, fills } = fakeTools(4000, 3000, (w, q) => (w <= 900 && q <= 0.65 ? 1000 : maxPhotoLength + 1));
    const url = await preparePhoto(jpeg, tools);
    expect(url.startsWith(prefix)).toBe(true);
    expect(tried).toEqual([
      "1600x1200@0.8", "1600x1200@0.65", "1600x1200@0.5", "1200x900@0.8", "1200x900@0.65", "1200x900@0.5",
      "900x675@0.8", "900x675@0.65",
    ]);
    expect(new Set(fills)).toEqual(new Set(["#f4efe4"]));
  });

  it("takes a data URL of exactly 2,097,152 characters", async () => {
    const { tools, tried } = fakeTools(100, 50, () => maxPhotoLength);
    expect((await preparePhoto(jpeg, tools)).length).toBe(maxPhotoLength);
    expect(tried).toEqual(["100x50@0.8"]);
  });

  it.each([
    [[4000, 3000, 1600], [1600, 1200]], [[3000, 4000, 1200], [900, 1200]], [[800, 600, 1600], [800, 600]],
    [[10000, 1, 213], [213, 1]],
  ])("scales %j to %j, never enlarging and never below one pixel", ([width, height, target], size) => {
    expect(scaledSize(width!, height!, target!)).toEqual({ width: size[0], height: size[1] });
  });

  it.each([
    ["a GIF", new Blob(["x"], { type: "image/gif" }), fakeTools(10, 10, () => 100).tools, "Choose a JPEG, PNG, or WebP image."],
    ["an unreadable file", jpeg, { ...fakeTools(10, 10, () => 100).tools, decode: () => Promise.reject(new Error("bad")) },
      "Could not open this photo. Choose a readable JPEG, PNG, or WebP image."],
    ["no width", jpeg, fakeTools(0, 10, () => 100).tools, "Could not read this photo’s dimensions."],
    ["no surface", jpeg, { ...fakeTools(10, 10, () => 100).tools, surface: () => null }, "Could not prepare this image."],
    ["a PNG encoding", jpeg, { ...fakeTools(10, 10, () => 100).tools,
      surface: () => ({ paint: () => {}, encode: () => "data:image/png;base64,AAAA" }) }, "Could not prepare a JPEG copy of this photo."],
    ["nothing that fits", new Blob(["x"], { type: "image/webp" }), fakeTools(4000, 3000, () => maxPhotoLength + 1).tools,
      "Could not prepare this photo for saving. Try another photo."],
  ] as const)("refuses %s", async (_case, file, tools, sentence) => {
    await expect(preparePhoto(file, tools)).rejects.toThrow(sentence);
  });
});
