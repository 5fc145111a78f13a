// The social post's rules and steps: where a photo lands in its frame, the drafts as stored and restored,
// switching and editing destinations, the caption's limit and its cut, the preparation with stand-in tools
// and the export's three answers.

import { describe, expect, it, vi } from "vitest";
import { firstDifference } from "../testing/bytes";
import type { DecodedPhoto } from "../records/photo";
import {
  appendToCaption, cutCaption, editDraft, maxCaption, newShareState, placement, restoreShareState, setFit, shareKey,
  socialTexts, switchDestination, toggleSelected,
} from "./socialPost";
import { blobInSteps } from "./socialContext";
import { exportPrepared, maxPreparedSource, type PostTools, preparePhotos, type SharePhoto } from "./socialPrepare";

describe("placement", () => {
  it.each([
    // A 2000 × 1000 photo in the 1080 square.
    ["cover, x 0: the left edge shows", { fit: "cover", x: 0, y: 50 }, { left: 0, top: 0, width: 2160, height: 1080 }],
    ["cover, x 100: the right edge shows", { fit: "cover", x: 100, y: 50 }, { left: -1080, top: 0, width: 2160, height: 1080 }],
    ["contain: letterboxed, centred", { fit: "contain", x: 50, y: 50 }, { left: 0, top: 270, width: 1080, height: 540 }],
    ["contain, y 0: at the top", { fit: "contain", x: 50, y: 0 }, { left: 0, top: 0, width: 1080, height: 540 }],
  ] as const)("%s", (_name, treatment, expected) => {
    expect(placement(1080, 1080, 2000, 1000, treatment)).toEqual(expected);
  });

  it.each([[0, 100], [100, -1], [Number.NaN, 100], [Number.POSITIVE_INFINITY, 100]])("refuses a %s × %s photo", (w, h) => {
    expect(() => placement(1080, 1080, w, h, { fit: "cover", x: 50, y: 50 })).toThrow(socialTexts.dimensions);
  });
});

const ids = (count: number) => Array.from({ length: count }, (_, i) => `p${i + 1}`);

describe("drafts", () => {
  it("keys the drafts by user, site and context", () => {
    expect(shareKey("logbook-1", "logbook-1", "dive-9")).toBe("vesk:share:v1:logbook-1:logbook-1:dive-9");
  });

  it("starts every destination with the first ten photos and the title", () => {
    const state = newShareState(ids(12), "Blue Hole");
    expect(state.destination).toBe("Instagram");
    for (const draft of Object.values(state.drafts)) {
      expect(draft).toEqual({ selected: ids(10), caption: "Blue Hole", format: "portrait", treatments: {} });
    }
    expect(Object.values(state.customized)).toEqual([false, false, false]);
  });

  it("restores a stored draft of twelve photos, two of them gone, as the first ten that exist", () => {
    const draft = {
      selected: [...ids(12), "p1"],
      caption: "x".repeat(6000),
      format: "square",
      treatments: { p1: { fit: "cover", x: 150, y: "left" }, p2: { fit: "stretch", x: 1, y: 1 }, p13: { fit: "cover", x: 1, y: 1 } },
    };
    const stored = JSON.stringify({
      version: 1, destination: "Facebook", drafts: { Instagram: draft, Facebook: draft, Other: draft },
      customized: { Instagram: false, Facebook: "yes" },
    });
    const existing = ids(12).filter((id) => id !== "p3" && id !== "p7");
    const state = restoreShareState(stored, existing, "Title");
    expect(state.destination).toBe("Facebook");
    expect(state.drafts.Facebook.selected).toEqual(["p1", "p2", "p4", "p5", "p6", "p8", "p9", "p10", "p11", "p12"]);
    expect(state.drafts.Facebook.treatments).toEqual({ p1: { fit: "cover", x: 100, y: 50 } });
    expect(state.drafts.Facebook.caption).toHaveLength(maxCaption);
    expect(state.customized).toEqual({ Instagram: false, Facebook: true, Other: true });
  });

  it.each([
    ["no JSON", "{"],
    ["another version", JSON.stringify({ ...newShareState(["a"], "t"), version: 2 })],
    ["an unknown destination", JSON.stringify({ ...newShareState(["a"], "t"), destination: "Myspace" })],
    ["an unknown format", JSON.stringify((() => {
      const state = newShareState(["a"], "t") as unknown as { drafts: Record<string, { format: string }> };
      state.drafts.Other!.format = "wide";
      return state;
    })())],
    ["a draft missing", JSON.stringify({ ...newShareState(["a"], "t"), drafts: { Instagram: newShareState(["a"], "t").drafts.Instagram } })],
  ])("starts anew from %s", (_name, stored) => {
    expect(restoreShareState(stored, ["a", "b"], "New")).toEqual(newShareState(["a", "b"], "New"));
  });

  it("copies the current draft into a never-edited destination and keeps an edited one", () => {
    let state = newShareState(ids(3), "Title");
    state = editDraft(state, (draft) => ({ ...draft, caption: "Instagram words" }));
    state = switchDestination(state, "Facebook");
    expect(state.drafts.Facebook.caption).toBe("Instagram words");
    expect(state.customized.Facebook).toBe(false);
    state = editDraft(state, (draft) => setFit(toggleSelected(draft, "p1"), "p2", "cover"));
    state = switchDestination(state, "Instagram");
    expect(state.drafts.Instagram).toEqual({ selected: ids(3), caption: "Instagram words", format: "portrait", treatments: {} });
    state = switchDestination(state, "Facebook");
    expect(state.drafts.Facebook.selected).toEqual(["p2", "p3"]);
    expect(state.drafts.Facebook.treatments).toEqual({ p2: { fit: "cover", x: 50, y: 50 } });
  });

  it("selects no more than ten photos", () => {
    const draft = newShareState(ids(11), "t").drafts.Other;
    expect(toggleSelected(draft, "p11").selected).toEqual(ids(10));
  });
});

describe("the caption", () => {
  it("refuses more text at 5,000 characters and appends after a blank line below", () => {
    expect(appendToCaption("x".repeat(maxCaption), "https://a.example/p")).toEqual({ refused: socialTexts.shorten });
    expect(appendToCaption("  Reef day \n", "https://a.example/p")).toEqual({ caption: "Reef day\n\nhttps://a.example/p" });
    expect(appendToCaption("", "Summary")).toEqual({ caption: "Summary" });
  });

  it("is cut at a code-point boundary", () => {
    const fish = "🐠";
    expect(cutCaption("a" + fish.repeat(2500))).toBe("a" + fish.repeat(2499));  // 4,999 units, not a lone half
    expect(cutCaption(fish.repeat(2500))).toBe(fish.repeat(2500));
    expect(cutCaption("x".repeat(5001))).toHaveLength(5000);
  });
});

const jpeg = (size = 10) => new Blob([new Uint8Array(size)], { type: "image/jpeg" });

function fakeTools(sizes: Record<string, [number, number]> = {}) {
  const drawn: { name: string; at: unknown; fill: string }[] = [];
  const tools: PostTools = {
    async decode(photo) {
      const text = await photo.text();
      if (text.startsWith("broken")) throw new Error("no");
      const [width, height] = sizes[text] ?? [2000, 1000];
      return { width, height, source: text as unknown as CanvasImageSource } as DecodedPhoto;
    },
    canvas: (width, height) => ({
      draw: (photo, at, fill) => drawn.push({ name: String(photo.source), at: { ...at, frame: [width, height] }, fill }),
      encode: async (quality) => new Blob([`jpeg ${quality}`], { type: "image/jpeg" }),
    }),
    reduce: vi.fn(async () => `data:image/jpeg;base64,${btoa("reduced")}`),
  };
  return { tools, drawn };
}

const photo = (id: string, read: SharePhoto["read"]): SharePhoto => ({ id, name: `${id}.jpg`, read });
const named = (text: string) => async () => new Blob([text], { type: "image/jpeg" });

describe("preparing photos", () => {
  it("draws each chosen photo in order on white at its format's size, a large one reduced first", async () => {
    const { tools, drawn } = fakeTools();
    const big = Object.assign(jpeg(maxPreparedSource + 1), {});
    const photos = [photo("a", named("a")), photo("b", async () => big)];
    const draft = { ...newShareState(["b", "a"], "t").drafts.Other, format: "vertical" as const };
    const progress: string[] = [];
    const result = await preparePhotos(photos, draft, tools, (text) => progress.push(text), new AbortController().signal);
    expect(progress).toEqual(["Preparing photo 1 of 2…", "Preparing photo 2 of 2…"]);
    expect(tools.reduce).toHaveBeenCalledWith(big);
    expect(drawn.map((entry) => [entry.name, entry.fill])).toEqual([["reduced", "#ffffff"], ["a", "#ffffff"]]);
    expect(drawn[1]?.at).toEqual({ left: 0, top: 690, width: 1080, height: 540, frame: [1080, 1920] });
    expect(result).toMatchObject({ text: socialTexts.ready });
    if (!("prepared" in result)) throw new Error("not prepared");
    expect(result.prepared.map((p) => p.name)).toEqual(["01-photo.jpg", "02-photo.jpg"]);
    expect(await result.prepared[0]?.blob.text()).toBe("jpeg 0.92");
  });

  it.each([
    ["a photo gone", async () => null, `p.jpg: ${socialTexts.gone}`],
    ["a native refusal", async () => Promise.reject("Connect Card to open this file."), "p.jpg: Connect Card to open this file."],
    ["an empty file", async () => jpeg(0), `p.jpg: ${socialTexts.tooLarge}`],
    ["a photo that does not decode", named("broken"), `p.jpg: ${socialTexts.unreadable}`],
  ])("names the photo and the reason for %s", async (_name, read, reason) => {
    const { tools } = fakeTools();
    const draft = newShareState(["p"], "t").drafts.Other;
    const result = await preparePhotos([photo("p", read)], draft, tools, () => {}, new AbortController().signal);
    expect(result).toEqual({ failure: reason + socialTexts.tryAgain });
  });

  it("stops when cancelled", async () => {
    const { tools, drawn } = fakeTools();
    const controller = new AbortController();
    const photos = [photo("a", async () => (controller.abort(), new Blob(["a"], { type: "image/jpeg" }))), photo("b", named("b"))];
    const result = await preparePhotos(photos, newShareState(["a", "b"], "t").drafts.Other, tools, () => {}, controller.signal);
    expect(result).toEqual({ cancelled: true });
    expect(drawn.length).toBeLessThanOrEqual(1);
  });
});

describe("exporting", () => {
  const prepared = [{ name: "01-photo.jpg", blob: jpeg() }];
  const read = async () => "/9j/2Q==";

  it.each([
    ["a folder", async () => "/home/diver/Tolvik-share-Ab12Cd", { text: `${socialTexts.saved}/home/diver/Tolvik-share-Ab12Cd`, saved: true }],
    ["a cancel", async () => null, { text: socialTexts.cancelled, saved: false }],
    ["a refusal", async () => Promise.reject("Not a directory"), { text: "Not a directory", saved: false }],
    ["an empty failure", async () => Promise.reject(""), { text: socialTexts.exportFailed, saved: false }],
  ])("answers %s", async (_name, answer, expected) => {
    const send = vi.fn(answer);
    expect(await exportPrepared(prepared, "Reef", send, read)).toEqual(expected);
    expect(send).toHaveBeenCalledWith(["/9j/2Q=="], "Reef");
  });

  it("reports a prepared photo it cannot read and sends nothing", async () => {
    const send = vi.fn(async () => null);
    const answer = await exportPrepared(prepared, "Reef", send, async () => Promise.reject(new Error("x")));
    expect(answer).toEqual({ text: socialTexts.readPrepared, saved: false });
    expect(send).not.toHaveBeenCalled();
  });
});

describe("reading a photo", () => {
  it("decodes a data URL of several steps into the same bytes", async () => {
    const bytes = Uint8Array.from({ length: 1_000_003 }, (_, i) => (i * 7) % 256);
    let binary = "";
    for (const byte of bytes) binary += String.fromCharCode(byte);
    const blob = await blobInSteps(`data:image/jpeg;base64,${btoa(binary)}`);
    expect(blob.type).toBe("image/jpeg");
    expect(firstDifference(new Uint8Array(await blob.arrayBuffer()), bytes)).toBe(-1);
  });
});
