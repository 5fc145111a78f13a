// The deletion control over a fake bridge: the review it asks for, the story choice it offers, the token and
// fresh story identity the removal quotes, and a refusal shown as it came.

import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { answeringBridge } from "../library/fixtures/api";
import { localLibrary } from "../library/fixtures/library";
import { loadWrapper } from "../testing/fakeBridge";

const library = localLibrary();
const diveId = library.records[0]!.id;
const token = "a".repeat(64);
const review = (change: object = {}) => ({
  canDeleteStories: true, hasLocalStory: true, localToken: token, pageId: "", remoteId: null, siteId: null, synced: false, ...change,
});

async function setUp(reviewAnswer: object, deleteAnswer?: () => Promise<unknown>) {
  const bridge = answeringBridge(library);
  bridge.answers.set("review_local_log_deletion", async () => reviewAnswer);
  const deleted = { ...structuredClone(library), revision: library.revision + 1 };
  bridge.answers.set("delete_local_log", deleteAnswer ?? (async () => deleted));
  await loadWrapper(bridge, true);
  const { LogDeletion } = await import("./LogDeletion");
  const onDeleted = vi.fn();
  render(<LogDeletion snapshot={library} diveId={diveId} busy={false} onDeleted={onDeleted} />);
  fireEvent.click(screen.getByRole("button", { name: "Delete this log…" }));
  await screen.findByRole("group", { name: "Confirm deletion" });
  return { bridge, onDeleted };
}

describe("the log deletion control", () => {
  it.each<[string, boolean]>([["Keep story", false], ["Delete story", true]])("deletes with %s", async (choice, deleteStory) => {
    const { bridge, onDeleted } = await setUp(review());
    fireEvent.click(screen.getByLabelText(choice));
    fireEvent.click(screen.getByRole("button", { name: "Delete dive log" }));
    await waitFor(() => expect(onDeleted).toHaveBeenCalled());
    const sent = bridge.sent.find((call) => call.name === "delete_local_log")!.args!;
    expect(sent).toMatchObject({ revision: library.revision, id: diveId, token, deleteStory });
    expect(sent.preservedStoryId).toMatch(/^[0-9a-f-]{36}$/);
    expect(bridge.sent.find((call) => call.name === "review_local_log_deletion")!.args).toEqual({ revision: library.revision, id: diveId });
  });

  it("offers no story deletion when a separate story is linked", async () => {
    await setUp(review({ canDeleteStories: false }));
    expect((screen.getByLabelText("Delete story") as HTMLInputElement).disabled).toBe(true);
  });

  it("shows a refusal unchanged and deletes nothing", async () => {
    const { onDeleted } = await setUp(review({ hasLocalStory: false }), () => Promise.reject("The dive or its story changed. Review deletion again."));
    expect(screen.queryByLabelText("Keep story")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Delete dive log" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("The dive or its story changed. Review deletion again."));
    expect(onDeleted).not.toHaveBeenCalled();
  });
});
