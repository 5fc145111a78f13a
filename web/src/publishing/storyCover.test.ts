import { describe, expect, it } from "vitest";
import { chooseCover, coverCandidates, coverKey } from "./storyCover";

const key = "0123456789abcdef".repeat(4);
const jpeg = "data:image/jpeg;base64,/9j/AA==";

describe("story cover", () => {
  it.each([
    [`desktop-photo:${key}`, key],
    [`https://media.example/site/media/desktop-${key}.jpg`, key],
    [`https://media.example/site/media/desktop-${key}.jpg?v=2`, key],
    [`desktop-photo:${key.toUpperCase()}`, null],
    [`desktop-photo:${key.slice(1)}`, null],
    [`http://media.example/media/desktop-${key}.jpg`, null],
    [`https://media.example/media/desktop-${key}.png`, null],
    [`https://media.example/media/photo-${key}.jpg`, null],
    ["not an address", null],
  ])("coverKey(%s) is %s", (address, expected) => {
    expect(coverKey(address)).toBe(expected);
  });

  it.each([
    ["the copy's own cover first", { coverDataUrl: jpeg, document: { cover: "https://a.example/c.jpg" }, publishedCover: "https://b.example/p.jpg" }, [jpeg, "https://a.example/c.jpg", "https://b.example/p.jpg"]],
    ["a relative cover against the media base", { document: { cover: "img/c.jpg" }, mediaBase: "https://a.example/s/" }, ["https://a.example/s/img/c.jpg"]],
    ["a cover given as an object", { document: { cover: { src: "https://a.example/c.jpg" } } }, ["https://a.example/c.jpg"]],
    ["else the first picture or video of the blocks", {
      document: { blocks: [{ type: "text", content: "x" }, { type: "video", src: "https://a.example/v.mp4" }, { type: "image", src: "https://a.example/i.jpg" }] },
    }, ["https://a.example/v.mp4"]],
    ["a relative address without a base is no candidate", { document: { cover: "img/c.jpg" }, publishedCover: "https://b.example/p.jpg" }, ["https://b.example/p.jpg"]],
    ["nothing from malformed sources", { coverDataUrl: 7, document: "story", publishedCover: null }, []],
  ])("%s", (_, sources, expected) => {
    expect(coverCandidates(sources)).toEqual(expected);
  });

  const reader = (photos: Record<string, string>) => (hash: string) =>
    (hash in photos ? Promise.resolve(photos[hash]!) : Promise.reject(new Error("This part of Quorvel is not built yet.")));

  it.each([
    ["a stored photo that can be read replaces its address", [`desktop-photo:${key}`], { [key]: jpeg }, jpeg],
    ["an unreadable local photo falls back to the next source", [`desktop-photo:${key}`, "https://b.example/p.jpg"], {}, "https://b.example/p.jpg"],
    ["an unreadable media photo keeps its https address", [`https://a.example/media/desktop-${key}.jpg`], {}, `https://a.example/media/desktop-${key}.jpg`],
    ["a stored answer that is no image is not shown", [`desktop-photo:${key}`], { [key]: "javascript:alert(1)" }, null],
    ["addresses an <img> must not load are skipped", ["javascript:alert(1)", "data:text/html;base64,PGI+", "file:///etc/passwd", jpeg], {}, jpeg],
    ["none at all", [], {}, null],
  ])("%s", async (_, candidates, photos, expected) => {
    expect(await chooseCover(candidates, reader(photos))).toBe(expected);
  });
});
