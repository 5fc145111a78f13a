// The commit of an import review over a fake bridge: its refusals in order, the record check, which
// computer tokens go with it, and what it hands back; and the inventory preview, returned unchecked.

import { describe, expect, it } from "vitest";
import { answeringBridge, loadApi } from "./fixtures/api";
import { localLibrary } from "./fixtures/library";
import type { ImportPlan } from "./importCommit";
import { fileDive, shaB } from "./model/fixtures/dives";

const library = localLibrary();
const incoming = fileDive("d".repeat(64));
const inventory = { gear: [], critters: [], sightings: [] };

function planOf(change: Partial<ImportPlan> = {}): ImportPlan {
  return {
    revision: library.revision, incoming: { skipped: 0 }, decisions: {}, includedSkipped: [],
    skipChanges: { skip: [], include: [] },
    result: { records: [...library.records, incoming], added: 1, updated: 0, duplicates: 0, changedRecords: [incoming] },
    inventory, unresolvedMatches: [], ...change,
  };
}

async function setUp() {
  const bridge = answeringBridge(library);
  const { libraryApi } = await loadApi(bridge, true);
  return { bridge, api: libraryApi };
}

describe("commitImportPlan", () => {
  it("sends the changed records, inventory and skip changes, and returns the result with the new snapshot", async () => {
    const { bridge, api } = await setUp();
    const skipChanges = { skip: [], include: ["old-key"] };
    const committed = await api.commitImportPlan(library, planOf({ skipChanges }));
    expect(bridge.sent.map((call) => [call.name, call.args])).toEqual([
      ["commit_import", { revision: library.revision, records: [incoming], inventory, skipChanges }],
    ]);
    expect(committed).toMatchObject({ added: 1, changedRecords: [incoming] });
    expect(committed.snapshot.revision).toBe(library.revision + 1);
  });

  it.each<[string, Partial<ImportPlan>, string]>([
    ["a plan of another revision", { revision: library.revision - 1 }, "Your library changed. Review this file again before importing."],
    ["unresolved possible matches", { unresolvedMatches: [{}] }, "Decide what to do with the possible matches before importing."],
    ["a changed record that fails the record check",
      { result: { ...planOf().result, changedRecords: [fileDive(shaB), { ...incoming, importKey: "" }] } }, "Invalid local dive identity."],
  ])("refuses %s before sending", async (_what, change, sentence) => {
    const { bridge, api } = await setUp();
    await expect(api.commitImportPlan(library, planOf(change))).rejects.toThrow(sentence);
    expect(bridge.sent).toEqual([]);
  });

  const tokens = { computerReviewToken: "review-1", computerToken: "review-1" };
  it.each<[string, Partial<ImportPlan>, object]>([
    ["a download that imports everything", { incoming: { skipped: 0, ...tokens } }, tokens],
    ["a download with one dive skipped", { incoming: { skipped: 0, ...tokens }, decisions: { [incoming.id]: { action: "skip" } } },
      { computerReviewToken: "review-1" }],
    ["a download that takes a skipped dive back", { incoming: { skipped: 0, ...tokens }, includedSkipped: ["old-key"] },
      { computerReviewToken: "review-1" }],
    ["a download with an unreadable entry", { incoming: { skipped: 1, ...tokens } }, { computerReviewToken: "review-1" }],
    ["a download kept and combined", { incoming: { skipped: 0, ...tokens }, decisions: { a: { action: "keep" }, b: { action: "combine" } } }, tokens],
    ["a saved review without a checkpoint", { incoming: { skipped: 0, computerReviewToken: "review-1" } }, { computerReviewToken: "review-1" }],
    ["a file import", {}, {}],
  ])("sends the computer tokens that apply: %s", async (_what, change, sent) => {
    const { bridge, api } = await setUp();
    await api.commitImportPlan(library, planOf(change));
    const args = bridge.sent[0]!.args!;
    expect({ computerReviewToken: args.computerReviewToken, computerToken: args.computerToken }).toEqual({
      computerReviewToken: undefined, computerToken: undefined, ...sent,
    });
    expect(Object.keys(args)).toEqual(["revision", "records", "inventory", "skipChanges", ...Object.keys(sent)]);
  });
});

describe("reviewImportInventory", () => {
  it("sends the plan's revision and inventory and returns the preview as it came", async () => {
    const { bridge, api } = await setUp();
    const preview = { gearIds: ["g9"], critterIds: [], gearAssignments: 2, sightings: 0, removedAssignmentsKept: 1 };
    bridge.answers.set("preview_import_inventory", async () => preview);
    await expect(api.reviewImportInventory(planOf())).resolves.toBe(preview);
    expect(bridge.sent.map((call) => [call.name, call.args])).toEqual([
      ["preview_import_inventory", { revision: library.revision, inventory }],
    ]);
  });
});
