// The tag and buddy editors of a dive's page over a fake bridge: what a save sends (a typed custom tag
// too), a rule break shown and not made, and the frame's refusal when the buddies changed meanwhile.

import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { boundLibrary, localLibrary } from "../library/fixtures/library";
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

describe("the buddy editor of a bound library", () => {
  const invitation = "11111111-2222-3333-4444-555555555555";
  const site = "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d";

  function bound(buddies: unknown[]): Snapshot {
    const library = boundLibrary();
    const [first, ...rest] = library.records;
    return { ...library, records: [{ ...first!, annotations: { tags: [], buddies: buddies as never } }, ...rest] };
  }

  const requests = (bridge: FakeBridge) =>
    bridge.sent.filter((call) => call.name === "account_request").map((call) => (call.args as { request: unknown }).request);

  it("turns an accepted invitation into a linked profile when it opens, and saves it with its invitation", async () => {
    const bridge = fakeBridge();
    const library = bound([{ kind: "name", name: "Ana", invitationId: invitation }]);
    answering(bridge, library, "save_dive_buddies", "buddies");
    bridge.answers.set("account_request", async () => ({ items: [{ id: invitation, state: "accepted", profile: { siteId: site } }] }));
    const { BuddiesSection } = await sections(bridge);
    render(<BuddiesSection {...common(library)} record={library.records[0]!} />);
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Manage buddies" })));
    expect(requests(bridge)).toEqual([{ kind: "buddyStatuses", ids: [invitation] }]);
    expect(screen.getByText("Linked profile")).toBeTruthy();
    expect(screen.getByRole("button", { name: "View profile ↗" })).toBeTruthy();
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Save buddies" })));
    const saved = bridge.sent.find((call) => call.name === "save_dive_buddies")!.args!.buddies;
    expect(saved).toEqual([{ kind: "profile", name: "Ana", siteId: site, invitationId: invitation }]);
  });

  it("says the states are unavailable when they cannot be fetched, and keeps the buddies", async () => {
    const bridge = fakeBridge();
    const library = bound([{ kind: "name", name: "Ana", invitationId: invitation }]);
    bridge.answers.set("account_request", () => Promise.reject({ message: "offline", status: null, details: null }));
    const { BuddiesSection } = await sections(bridge);
    render(<BuddiesSection {...common(library)} record={library.records[0]!} />);
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Manage buddies" })));
    expect(screen.getByText("Invitation status is unavailable. Your saved buddies are kept.")).toBeTruthy();
    expect(screen.getByText("Invitation status unavailable")).toBeTruthy();
  });

  it("searches profiles, adds one, and will not add it twice", async () => {
    const bridge = fakeBridge();
    const library = bound([]);
    bridge.answers.set("account_request", async (args) => {
      const request = (args as { request: { query?: string } }).request;
      return { items: request.query === "Cy" ? [{ siteId: site, name: "Cy Diver", handle: "@cy" }] : [] };
    });
    const { BuddiesSection } = await sections(bridge);
    render(<BuddiesSection {...common(library)} record={library.records[0]!} />);
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Add buddies" })));
    const search = screen.getByRole("button", { name: "Search profiles" }) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText("Find a Quorvel profile"), { target: { value: " C " } });
    expect(search.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Find a Quorvel profile"), { target: { value: "zz" } });
    await act(async () => void fireEvent.click(search));
    expect(screen.getByText("No public profiles found.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Find a Quorvel profile"), { target: { value: " Cy " } });
    await act(async () => void fireEvent.click(search));
    fireEvent.click(screen.getByRole("button", { name: "Add profile" }));
    expect(screen.getByText("Linked profile")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Add profile" }) as HTMLButtonElement).disabled).toBe(true);
    expect(requests(bridge)).toEqual([{ kind: "buddySearch", query: "zz" }, { kind: "buddySearch", query: "Cy" }]);
  });
});
