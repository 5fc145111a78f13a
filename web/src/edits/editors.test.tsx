// The tag and buddy editors of a dive's page over a fake bridge: what a save sends (a typed custom tag
// too), a rule break shown and not made, and the frame's refusal when the buddies changed meanwhile.

import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { localLibrary } from "../library/fixtures/library";
import type { Snapshot } from "../library/snapshot";
import { type FakeBridge, fakeBridge, loadWrapper } from "../testing/fakeBridge";

async function sections(bridge: FakeBridge) {
  await loadWrapper(bridge, true);
  return { ...(await import("./TagsSection")), ...(await import("./BuddiesSection")) };
}

const common = (snapshot: Snapshot) => ({
  snapshot, busy: false, syncing: false, onBusy: vi.fn(), onDirty: vi.fn(), onRefresh: vi.fn(async () => {}), onSaved: vi.fn(),
});

/** The native side's answer: the library with the dive's annotations as sent. */
function answering(bridge: FakeBridge, library: Snapshot, command: string, member: "tags" | "buddies") {
  bridge.answers.set(command, async (args) => ({
    ...library,
    revision: library.revision + 1,
    records: library.records.map((record) => record.id !== args!.diveId ? record : {
      ...record, annotations: { tags: [], buddies: [], ...record.annotations, [member]: args![member] },
    }),
  }));
}

describe("the tag editor", () => {
  it("saves the chosen tags and the custom tag typed but not added, normalized", async () => {
    const bridge = fakeBridge();
    const library = localLibrary();
    answering(bridge, library, "save_dive_tags", "tags");
    const { TagsSection } = await sections(bridge);
    const props = common(library);
    render(<TagsSection {...props} record={library.records[0]!} />);
    expect(screen.getByText("No tags yet.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add tags" }));
    fireEvent.click(screen.getByRole("button", { name: "night" }));
    expect(screen.getByRole("button", { name: "✓ night" })).toBeTruthy();
    expect(screen.getByText(/^1 \/ 30 tags · Saved privately/)).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Custom tag"), { target: { value: "  #Cold water " } });
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Save tags" })));
    expect(bridge.sent.map((call) => [call.name, call.args])).toEqual([
      ["save_dive_tags", { revision: library.revision, diveId: library.records[0]!.id, tags: ["night", "cold water"] }],
    ]);
    expect(props.onSaved).toHaveBeenCalledOnce();
  });

  it("shows a rule break and keeps the list as it was", async () => {
    const bridge = fakeBridge();
    const base = localLibrary();
    const tags = Array.from({ length: 30 }, (_, n) => `t${n}`);
    const record = { ...base.records[0]!, annotations: { tags, buddies: [] } };
    const library = { ...base, records: [record, ...base.records.slice(1)] };
    const { TagsSection } = await sections(bridge);
    render(<TagsSection {...common(library)} record={record} />);
    fireEvent.click(screen.getByRole("button", { name: "Edit tags" }));
    fireEvent.click(screen.getByRole("button", { name: "reef" }));
    expect(screen.getByRole("alert").textContent).toBe("Use at most 30 dive tags.");
    expect(screen.getByText(/^30 \/ 30 tags/)).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Custom tag"), { target: { value: "###" } });
    fireEvent.click(screen.getByRole("button", { name: "Add tag" }));
    expect(screen.getByRole("alert").textContent).toBe("Use at most 30 dive tags.");
    expect(bridge.sent).toEqual([]);
  });
});

describe("the buddy editor", () => {
  it("says how to find profiles without a binding, adds a name once and saves it", async () => {
    const bridge = fakeBridge();
    const library = localLibrary();
    answering(bridge, library, "save_dive_buddies", "buddies");
    const { BuddiesSection } = await sections(bridge);
    render(<BuddiesSection {...common(library)} record={library.records[0]!} />);
    fireEvent.click(screen.getByRole("button", { name: "Add buddies" }));
    expect(screen.getByText(/^Connect your account in Cloud sync to find profiles/)).toBeTruthy();
    for (const name of [" Zephyr Quill ", "zephyr quill"]) {
      fireEvent.change(screen.getByLabelText("Buddy name"), { target: { value: name } });
      fireEvent.click(screen.getByRole("button", { name: "Add name" }));
    }
    expect(screen.getAllByText("Name only")).toHaveLength(1);
    expect((screen.getByRole("button", { name: "Invite" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Buddy name"), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Add name" }));
    expect(screen.getByRole("alert").textContent).toBe("Add a buddy name of at most 200 characters.");
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Save buddies" })));
    expect(bridge.sent.map((call) => call.args!.buddies)).toEqual([[{ kind: "name", name: "Zephyr Quill" }]]);
  });

  it("refuses to save when the dive's buddies changed since the editor opened, keeping the edits", async () => {
    const bridge = fakeBridge();
    const library = localLibrary();
    const { BuddiesSection } = await sections(bridge);
    const props = common(library);
    const { rerender } = render(<BuddiesSection {...props} record={library.records[0]!} />);
    fireEvent.click(screen.getByRole("button", { name: "Add buddies" }));
    fireEvent.change(screen.getByLabelText("Buddy name"), { target: { value: "Ana" } });
    fireEvent.click(screen.getByRole("button", { name: "Add name" }));
    const synced = { ...library.records[0]!, annotations: { tags: [], buddies: [{ kind: "name" as const, name: "Ben" }] } };
    const changed = { ...library, records: [synced, ...library.records.slice(1)] };
    rerender(<BuddiesSection {...common(changed)} record={library.records[0]!} />);
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Save buddies" })));
    expect(screen.getByText(/^These buddies changed during sync\. Reopen the buddy editor/)).toBeTruthy();
    expect(screen.getByText("Ana")).toBeTruthy();
    expect(bridge.sent).toEqual([]);
  });
});
