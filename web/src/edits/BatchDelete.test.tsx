// Deleting a selection over a fake bridge: every dive reviewed before the one confirmation, each removed with
// its own review's token at the revision the previous removal left, the stories kept; a refusal part way
// shown with the library reloaded, and a review refused before anything can be deleted.

import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { answeringBridge } from "../library/fixtures/api";
import { localLibrary } from "../library/fixtures/library";
import type { Snapshot } from "../library/snapshot";
import { type FakeBridge, loadWrapper } from "../testing/fakeBridge";

const library = localLibrary();
const ids = library.records.map((record) => record.id);
const tokenOf = (id: string) => (id === ids[0] ? "a" : "b").repeat(64);
const review = (id: string) => ({
  canDeleteStories: true, hasLocalStory: id === ids[0], localToken: tokenOf(id), pageId: "", remoteId: null, siteId: null, synced: false,
});

async function open(bridge: FakeBridge, reviewed = async (args?: Record<string, unknown>): Promise<unknown> => review(args!.id as string)) {
  bridge.answers.set("review_local_log_deletion", reviewed);
  await loadWrapper(bridge, true);
  const { BatchDelete } = await import("./BatchDelete");
  const props = {
    onSaved: vi.fn(), onCancel: vi.fn(), onBusy: vi.fn(), onDirty: vi.fn(), onRefresh: vi.fn(async () => {}), onReload: vi.fn(async () => library),
  };
  render(<BatchDelete snapshot={library} busy={false} syncing={false} diveIds={ids} {...props} />);
  return props;
}

const deleteButton = () => screen.getByRole("button", { name: "Delete 2 dive logs" }) as HTMLButtonElement;
const deletions = (bridge: FakeBridge) => bridge.sent.filter((call) => call.name === "delete_local_log").map((call) => call.args!);

describe("deleting the selected dives", () => {
  it("reviews every dive, then deletes each with its own token, one revision after the other", async () => {
    const bridge = answeringBridge(library);
    bridge.answers.set("delete_local_log", async (args) => ({ ...structuredClone(library), revision: (args!.revision as number) + 1 }));
    const props = await open(bridge);
    await waitFor(() => expect(deleteButton().disabled).toBe(false));
    expect(screen.getByText("Stories of these dives are kept as stand-alone stories.")).toBeTruthy();
    expect(deletions(bridge)).toEqual([]);
    await act(async () => void fireEvent.click(deleteButton()));
    expect(deletions(bridge).map(({ id, revision, token, deleteStory }) => ({ id, revision, token, deleteStory }))).toEqual([
      { id: ids[0], revision: library.revision, token: tokenOf(ids[0]!), deleteStory: false },
      { id: ids[1], revision: library.revision + 1, token: tokenOf(ids[1]!), deleteStory: false },
    ]);
    expect((props.onSaved.mock.calls[0]![0] as Snapshot).revision).toBe(library.revision + 2);
    expect(props.onBusy.mock.calls).toEqual([[true], [false]]);
  });

  it("stops at a refusal, shows it and takes the library as the deletions before it left it", async () => {
    const bridge = answeringBridge(library);
    bridge.answers.set("delete_local_log", async (args) => {
      if (args!.id === ids[1]) throw "The dive or its story changed. Review deletion again.";
      return { ...structuredClone(library), revision: library.revision + 1 };
    });
    const props = await open(bridge);
    await waitFor(() => expect(deleteButton().disabled).toBe(false));
    await act(async () => void fireEvent.click(deleteButton()));
    expect(screen.getByRole("alert").textContent).toBe("The dive or its story changed. Review deletion again.");
    expect(deletions(bridge)).toHaveLength(2);
    expect(props.onSaved).not.toHaveBeenCalled();
    expect(props.onRefresh).toHaveBeenCalledOnce();
  });

  it("shows a refused review and deletes nothing", async () => {
    const bridge = answeringBridge(library);
    await open(bridge, () => Promise.reject("The library is busy."));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("The library is busy."));
    expect(deleteButton().disabled).toBe(true);
    fireEvent.click(deleteButton());
    expect(deletions(bridge)).toEqual([]);
  });
});
