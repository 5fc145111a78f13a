// The deletion control over a fake bridge: the review it asks for, the story choice it offers, the token and
// fresh story identity the removal quotes, a refusal shown as it came, and a synced dive deleted through its
// account kind: with the cloud's review on a site, as a record of an account logbook, and finished from the
// cloud's deletions when the cloud deleted it but its answer was lost.

import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { answeringBridge } from "../library/fixtures/api";
import { localLibrary } from "../library/fixtures/library";
import type { Snapshot } from "../library/snapshot";
import { type FakeBridge, loadWrapper } from "../testing/fakeBridge";

const library = localLibrary();
const diveId = library.records[0]!.id;
const token = "a".repeat(64);
const review = (change: object = {}) => ({
  canDeleteStories: true, hasLocalStory: true, localToken: token, pageId: "", remoteId: null, siteId: null, synced: false, ...change,
});

const deleted = { ...structuredClone(library), revision: library.revision + 1 };
type Answers = Record<string, (request: Record<string, unknown>) => Promise<unknown>>;

async function setUp(reviewAnswer: object, deleteAnswer?: () => Promise<unknown>, account: Answers = {}, shown: Snapshot = library) {
  const bridge = answeringBridge(library);
  bridge.answers.set("review_local_log_deletion", async () => reviewAnswer);
  bridge.answers.set("delete_local_log", deleteAnswer ?? (async () => deleted));
  bridge.answers.set("account_request", async (args) => {
    const request = args!.request as Record<string, unknown>;
    const answer = account[request.kind as string];
    return answer ? answer(request) : Promise.reject({ message: "unexpected", status: null, details: null });
  });
  await loadWrapper(bridge, true);
  const { LogDeletion } = await import("./LogDeletion");
  const onDeleted = vi.fn();
  render(<LogDeletion snapshot={shown} diveId={diveId} busy={false} onDeleted={onDeleted} />);
  fireEvent.click(screen.getByRole("button", { name: "Delete this log…" }));
  return { bridge, onDeleted };
}

const requests = (bridge: FakeBridge) =>
  bridge.sent.filter((call) => call.name === "account_request").map((call) => call.args!.request as Record<string, unknown>);
const confirm = () => fireEvent.click(screen.getByRole("button", { name: "Delete dive log" }));
const synced = review({ hasLocalStory: false, pageId: "p1", remoteId: "r1", siteId: "s-1", synced: true });
const cloud = { pageId: "p1", revision: "v1", storyRevision: "sv1", hasStory: true };

describe("the log deletion control", () => {
  it.each<[string, boolean]>([["Keep story", false], ["Delete story", true]])("deletes with %s", async (choice, deleteStory) => {
    const { bridge, onDeleted } = await setUp(review());
    await screen.findByRole("group", { name: "Confirm deletion" });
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
    await screen.findByRole("group", { name: "Confirm deletion" });
    expect((screen.getByLabelText("Delete story") as HTMLInputElement).disabled).toBe(true);
  });

  it("shows a refusal unchanged and deletes nothing", async () => {
    const { onDeleted } = await setUp(review({ hasLocalStory: false }), () => Promise.reject("The dive or its story changed. Review deletion again."));
    await screen.findByRole("group", { name: "Confirm deletion" });
    expect(screen.queryByLabelText("Keep story")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Delete dive log" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("The dive or its story changed. Review deletion again."));
    expect(onDeleted).not.toHaveBeenCalled();
  });

  it("deletes a synced dive of a site through the account with the versions the cloud showed", async () => {
    const { bridge, onDeleted } = await setUp(synced, undefined, {
      logDeletionReview: async () => ({ ...synced, cloud }),
      deleteLog: async () => deleted,
    });
    await screen.findByRole("group", { name: "Confirm deletion" });
    expect(screen.getByText("This dive is synced with your account, so it is deleted there first.")).toBeTruthy();
    confirm();
    await waitFor(() => expect(onDeleted).toHaveBeenCalledWith(deleted));
    const [reviewed, removal] = requests(bridge);
    expect(reviewed).toEqual({ kind: "logDeletionReview", localId: diveId, revision: library.revision });
    expect(removal).toMatchObject({ kind: "deleteLog", localId: diveId, revision: library.revision, token, deleteStory: false, cloudReview: cloud });
    expect(removal!.preservedStoryId).toMatch(/^[0-9a-f-]{36}$/);
    expect(bridge.sent.some((call) => call.name === "delete_local_log")).toBe(false);
  });

  it("deletes a synced dive of an account logbook as its record, at its checkpoint's revision", async () => {
    const logbook = { id: "0b6f1c1e-0000-4000-8000-000000000001", name: "Cloud", origin: "account" as const,
      userId: "6f1c1f9e-0000-4000-8000-000000000002", legacySiteId: null };
    const checkpoint = { recordId: diveId, revision: "7a000000-0000-4000-8000-000000000003", fingerprint: "f".repeat(64) };
    const shown = { ...library, logbook, accountCheckpoints: [checkpoint] };
    const accountReview = review({ hasLocalStory: false, synced: true });
    const { bridge, onDeleted } = await setUp(accountReview, undefined, { deleteAccountRecord: async () => deleted }, shown);
    await screen.findByRole("group", { name: "Confirm deletion" });
    confirm();
    await waitFor(() => expect(onDeleted).toHaveBeenCalledWith(deleted));
    expect(requests(bridge)).toEqual([{
      kind: "deleteAccountRecord", userId: logbook.userId, logbookId: logbook.id, activation: library.revision, localId: diveId,
      revision: library.revision, expectedRevision: checkpoint.revision, token, preservedStoryId: expect.stringMatching(/^[0-9a-f-]{36}$/),
      deleteStory: false,
    }]);
  });

  it("refuses an account dive without a checkpoint and sends nothing", async () => {
    const logbook = { id: "0b6f1c1e-0000-4000-8000-000000000001", name: "Cloud", origin: "account" as const,
      userId: "6f1c1f9e-0000-4000-8000-000000000002", legacySiteId: null };
    const { bridge, onDeleted } = await setUp(review({ hasLocalStory: false, synced: true }), undefined, {}, { ...library, logbook });
    await screen.findByRole("group", { name: "Confirm deletion" });
    confirm();
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("The cloud link is incomplete. Sync this dive before deleting it."));
    expect(requests(bridge)).toEqual([]);
    expect(onDeleted).not.toHaveBeenCalled();
  });

  it.each<[string, string[], boolean]>([
    ["listed as deleted: its receipt finishes it", ["r0", "r1"], true],
    ["not listed: the failure stands and nothing more is sent", ["r0"], false],
  ])("after a lost answer, a dive %s", async (_, listed, finished) => {
    const lost = { message: "Could not reach your account. Check your connection and retry.", status: null, details: null };
    const { bridge, onDeleted } = await setUp(synced, undefined, {
      logDeletionReview: async () => ({ ...synced, cloud }),
      deleteLog: () => Promise.reject(lost),
      deletions: async (request) => request.cursor === null
        ? { items: listed.slice(0, 1).map((recordId) => ({ recordId })), nextCursor: "1" }
        : { items: listed.slice(1).map((recordId) => ({ recordId })), nextCursor: null },
      applyLogDeletion: async () => deleted,
    });
    await screen.findByRole("group", { name: "Confirm deletion" });
    confirm();
    if (finished) {
      await waitFor(() => expect(onDeleted).toHaveBeenCalledWith(deleted));
      expect(requests(bridge).map((request) => request.kind)).toEqual(["logDeletionReview", "deleteLog", "deletions", "deletions", "applyLogDeletion"]);
      expect(requests(bridge).at(-1)).toMatchObject({ localId: diveId, revision: library.revision });
    } else {
      await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(lost.message));
      expect(requests(bridge).map((request) => request.kind)).toEqual(["logDeletionReview", "deleteLog", "deletions", "deletions"]);
      expect(onDeleted).not.toHaveBeenCalled();
    }
  });

  it("finishes a dive the cloud deleted before its review could show it", async () => {
    const { bridge, onDeleted } = await setUp(synced, undefined, {
      logDeletionReview: () => Promise.reject({ message: "The cloud dive changed. Sync it before reviewing deletion.", status: null, details: null }),
      deletions: async () => ({ items: [{ recordId: "r1" }], nextCursor: null }),
      applyLogDeletion: async () => deleted,
    });
    await waitFor(() => expect(onDeleted).toHaveBeenCalledWith(deleted));
    expect(requests(bridge).map((request) => request.kind)).toEqual(["logDeletionReview", "deletions", "applyLogDeletion"]);
  });
});
