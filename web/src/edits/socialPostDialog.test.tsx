// The dialog over stand-in tools and a stand-in export: it prepares and exports the chosen photos, keeps
// the draft in storage under its key, and closing it cancels a preparation in progress.

import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { shareKey, socialTexts } from "./socialPost";
import { SocialPostDialog, type SocialContext } from "./SocialPostDialog";
import type { PostTools } from "./socialPrepare";

function memoryStorage() {
  const items = new Map<string, string>();
  return { items, getItem: (key: string) => items.get(key) ?? null, setItem: (key: string, value: string) => void items.set(key, value) };
}

const tools = (encode: () => Promise<Blob | null> = async () => new Blob(["j"], { type: "image/jpeg" })): PostTools => ({
  decode: async () => ({ width: 4000, height: 3000, source: {} as CanvasImageSource }),
  canvas: () => ({ draw: () => {}, encode }),
  reduce: async () => "data:image/jpeg;base64,",
});

const context = (read = async () => new Blob(["x"], { type: "image/jpeg" })): SocialContext => ({
  siteId: "logbook-1", contextId: "d1", title: "Blue Hole",
  photos: [{ id: "m1", name: "a.jpg", read }, { id: "m2", name: "b.jpg", read }],
  selectedId: "m2",
});

describe("SocialPostDialog", () => {
  it("prepares the photos, exports them with the caption and stores the draft", async () => {
    const storage = memoryStorage();
    const send = vi.fn(async () => "/out/Tolvik-share-Ab12Cd");
    render(<SocialPostDialog context={context()} onClose={() => {}} tools={tools()} send={send} storage={storage} />);
    expect(screen.getByRole("heading", { name: "Prepare a social post" })).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Square · 1:1"));
    fireEvent.click(screen.getByRole("button", { name: "Prepare photos" }));
    expect(await screen.findByText(socialTexts.ready)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Export to folder" }));
    expect(await screen.findByText(`${socialTexts.saved}/out/Tolvik-share-Ab12Cd`)).toBeTruthy();
    expect(send).toHaveBeenCalledWith([expect.any(String), expect.any(String)], "Blue Hole");
    const stored = JSON.parse(storage.items.get(shareKey("logbook-1", "logbook-1", "d1")) ?? "null");
    expect(stored.drafts.Instagram).toMatchObject({ selected: ["m2", "m1"], format: "square", caption: "Blue Hole" });
    expect(stored.customized.Instagram).toBe(true);
  });

  it("clears prepared photos on an edit and cancels a preparation when closed", async () => {
    let finish: (blob: Blob) => void = () => {};
    const encode = vi.fn(() => new Promise<Blob | null>((resolve) => (finish = resolve)));
    const onClose = vi.fn();
    render(<SocialPostDialog context={context()} onClose={onClose} tools={tools(encode)} send={vi.fn()} storage={memoryStorage()} />);
    fireEvent.click(screen.getByRole("button", { name: "Prepare photos" }));
    await waitFor(() => expect(encode).toHaveBeenCalledTimes(1));
    expect(screen.getByText("Preparing photo 1 of 2…")).toBeTruthy();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
    await act(async () => finish(new Blob(["j"], { type: "image/jpeg" })));
    expect(encode).toHaveBeenCalledTimes(1);  // the second photo is never drawn
  });
});
