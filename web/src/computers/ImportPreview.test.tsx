// The review screen on plans built by the review model: its heading, counts and sections, the paging of
// rows, the possible matches and the decisions they send, the skipped entries, and the actions' guards.

import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { localLibrary } from "../library/fixtures/library";
import type { InventoryPreview } from "../library/importCommit";
import type { DiveRecord } from "../library/model";
import { fileDive, shaA, simpleProfile } from "../library/model/fixtures/dives";
import type { Snapshot } from "../library/snapshot";
import type { ImportResult } from "./importAnswer";
import { ImportPreview, type ImportPreviewProps } from "./ImportPreview";
import { buildImportPlan, type ImportDecisions } from "./importReview";

const shaF = "f".repeat(64);
const emptyPreview: InventoryPreview = { gearIds: [], critterIds: [], gearAssignments: 0, sightings: 0, removedAssignmentsKept: 0 };

function library(records: DiveRecord[] = [], skippedImportKeys: string[] = []): Snapshot {
  return {
    ...localLibrary(), records, skippedImportKeys, sightings: [], drafts: [], trips: [], tripDrafts: [], gear: [], gearServices: [], critters: [],
  };
}

const payloadOf = (records: DiveRecord[], extra: Partial<ImportResult> = {}): ImportResult =>
  ({ records, inventory: { gear: [], critters: [], sightings: [] }, skipped: 0, warnings: [], ...extra });

/** `count` dives of the file, one a day from 2024-01-01. */
const days = (count: number): DiveRecord[] => Array.from({ length: count }, (_, n) =>
  fileDive(shaF, { entry: n, startedAt: new Date(Date.UTC(2024, 0, 1 + n, 9)).toISOString().replace(".000Z", "Z"), title: `Dive ${n + 1}` }));

function show(snapshot: Snapshot, payload: ImportResult, change: Partial<ImportPreviewProps> = {}, decisions: ImportDecisions = {}) {
  const plan = buildImportPlan(snapshot, payload, decisions);
  const props: ImportPreviewProps = {
    prepared: { version: 1, plan, inventory: emptyPreview, fileName: "two-dives.xml" }, busy: false, error: "",
    onImport: vi.fn(), onRefresh: vi.fn(), onCancel: vi.fn(), onDecisions: vi.fn(async () => {}), ...change,
  };
  render(<ImportPreview {...props} />);
  return { plan, props };
}

const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
const rows = () => document.querySelectorAll(".import-rows tbody tr").length;
const figure = (name: string) => screen.getByText(name).nextElementSibling?.textContent;

describe("the review's heading, figures and rows", () => {
  it.each<[number, string]>([
    [1, "two-dives.xml · 1 entry · Nothing saved yet."],
    [2, "two-dives.xml · 2 entries · Nothing saved yet."],
  ])("names %i incoming records in the heading", (count, line) => {
    show(library(), payloadOf(days(count)));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Review your import");
    expect(screen.getByText(line)).toBeTruthy();
  });

  it("counts new, updated and unchanged dives and the unreadable entries, with the summary line", () => {
    const stored = days(2);
    show(library(stored), payloadOf([stored[0]!, { ...stored[1]!, note: "Current" }, ...days(3).slice(2)], { skipped: 2, warnings: ["One.", "Two."] }));
    expect([figure("New dives"), figure("Dives updated"), figure("Unchanged dives"), figure("Incomplete entries skipped")]).toEqual(["1", "1", "1", "2"]);
    expect(screen.getByText("1 new · 1 updated · 1 unchanged · 0 combined · 0 entries skipped by choice")).toBeTruthy();
    expect(screen.getByText("Import notes · 2")).toBeTruthy();
    expect(screen.getByText(/^2 incomplete entries could not be read and will not be saved\./)).toBeTruthy();
    expect(screen.getByText("Updated dive · Notes")).toBeTruthy();
    expect(screen.getAllByText("Existing number kept")).toHaveLength(2);
    expect(screen.getByText("Next in your logbook")).toBeTruthy();
  });

  it("shows 100 rows, then 100 more, and says when a category is empty", () => {
    show(library(), payloadOf(days(150)));
    expect(rows()).toBe(100);
    fireEvent.click(button("Show more dives (50 remaining)"));
    expect(rows()).toBe(150);
    fireEvent.click(within(screen.getByRole("group", { name: "Filter import changes" })).getByRole("button", { name: "Updated" }));
    expect(screen.getByText("No dives in this category.")).toBeTruthy();
    fireEvent.click(button("All dives"));
    expect(rows()).toBe(100);
  });

  it("opens one row of details at a time, comparing the file entry with the result", () => {
    show(library(), payloadOf(days(2)));
    const [first, second] = screen.getAllByRole("button", { name: "Compare import details" });
    fireEvent.click(first!);
    expect(screen.getAllByText("In the file")).not.toHaveLength(0);
    fireEvent.click(second!);
    expect(screen.getAllByRole("button", { name: "Close details" })).toHaveLength(1);
  });

  it("skips a new dive without matches from its row", () => {
    const { props, plan } = show(library(), payloadOf(days(2)));
    fireEvent.click(screen.getAllByRole("button", { name: "Skip this entry" })[0]!);
    expect(props.onDecisions).toHaveBeenCalledWith({ [plan.entries[0]!.record.id]: { action: "skip" } }, []);
  });
});

describe("the review's possible matches and decisions", () => {
  const stored = fileDive(shaA, { startedAt: "2024-07-01T09:00:00Z", title: "North wall" });
  const nearby = fileDive(shaF, { startedAt: "2024-07-01T09:04:00Z", profile: simpleProfile(30), title: "Wreck" });

  it("asks for a decision before Import, and sends the one chosen", () => {
    const { props } = show(library([stored]), payloadOf([nearby]));
    expect(screen.getByRole("heading", { name: "Possible matches · 1 to review" })).toBeTruthy();
    expect(screen.getByText("Choose an action")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Review the possible matches above" }).getAttribute("href")).toBe("#import-matches");
    expect(button("Import").disabled).toBe(true);
    fireEvent.click(button("Combine into North wall"));
    expect(props.onDecisions).toHaveBeenLastCalledWith({ [nearby.id]: { action: "combine", targetId: stored.id } }, []);
    fireEvent.click(within(document.querySelector(".match-group")!).getByRole("button", { name: "Skip this entry" }));
    expect(props.onDecisions).toHaveBeenLastCalledWith({ [nearby.id]: { action: "skip" } }, []);
  });

  it("shows a decided match as reviewed, with its state, its undo and Import enabled", () => {
    const { props } = show(library([stored]), payloadOf([nearby]), {}, { [nearby.id]: { action: "combine", targetId: stored.id } });
    expect(screen.getByRole("heading", { name: "Possible matches · Reviewed" })).toBeTruthy();
    expect(screen.getByText("Combine into North wall", { selector: "p" })).toBeTruthy();
    expect(button("Combine into North wall").getAttribute("aria-pressed")).toBe("true");
    expect(button("Import").disabled).toBe(false);
    fireEvent.click(button("Undo decision"));
    expect(props.onDecisions).toHaveBeenLastCalledWith({}, []);
  });

  it("opens one comparison at a time, labelled for the import and the destination", () => {
    show(library([stored]), payloadOf([nearby]));
    fireEvent.click(button("Compare with North wall · —"));
    expect(screen.getAllByText("In this import")).not.toHaveLength(0);
    expect(screen.getAllByText("Destination log")).not.toHaveLength(0);
  });

  it("shows a refused decision as its own error", async () => {
    show(library([stored]), payloadOf([nearby]), { onDecisions: vi.fn(async () => Promise.reject(new Error("This entry changed. Refresh the preview before deciding."))) });
    fireEvent.click(button("Keep separate"));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("This entry changed. Refresh the preview before deciding."));
  });

  it("lists remembered skipped entries and includes them again", () => {
    const [first, second] = days(2);
    const { props } = show(library([], [first!.importKey]), payloadOf([first!, second!]));
    expect(screen.getByRole("heading", { name: "Skipped entries · 1" })).toBeTruthy();
    expect(screen.getByText(`Dive 1 · 01/01/2024`)).toBeTruthy();
    fireEvent.click(button("Include skipped entries"));
    expect(props.onDecisions).toHaveBeenCalledWith({}, [first!.importKey]);
  });
});

describe("the review's actions", () => {
  it.each<[string, Partial<ImportPreviewProps>, boolean, string]>([
    ["ready", {}, false, "Import"],
    ["busy", { busy: true }, true, "Saving import…"],
    ["refused by the host", { error: "Your library changed. Review this file again before importing." }, true, "Import"],
  ])("%s: Import is disabled %s", (_what, change, disabled, label) => {
    const { props } = show(library(), payloadOf(days(1)), change);
    const primary = document.querySelector<HTMLButtonElement>(".import-actions .primary")!;
    expect([primary.disabled, primary.textContent]).toEqual([disabled, label]);
    if (change.error) {
      fireEvent.click(button("Refresh preview"));
      expect(props.onRefresh).toHaveBeenCalled();
    }
  });

  it("closes a saved computer review with its own words", () => {
    const { props } = show(library(), payloadOf(days(1), { computerReviewToken: "review-1" }));
    expect(screen.getByText(/^Your download is saved locally\./)).toBeTruthy();
    fireEvent.click(button("Close review"));
    expect(props.onCancel).toHaveBeenCalled();
  });

  it("says what gear and critters the import would add", () => {
    const dive = days(1)[0]!;
    const inventory = {
      gear: [{ id: "g", name: "Fins", category: "fins", maker: "", model: "", serialNumber: "", acquiredOn: "", status: "active", notes: "", photoDataUrl: null, serviceDueOn: "", diveIds: [dive.id] }],
      critters: [{ id: "c", name: "Turtle", scientificName: "", group: "reptile", identification: "tentative", notes: "", photoDataUrl: null }],
      sightings: [{ id: "s", critterId: "c", diveId: dive.id, quantity: 1, notes: "", removed: false }],
    };
    const preview: InventoryPreview = { gearIds: ["g"], critterIds: [], gearAssignments: 1, sightings: 1, removedAssignmentsKept: 2 };
    const plan = buildImportPlan(library(), payloadOf([dive], { inventory }));
    render(<ImportPreview prepared={{ version: 1, plan, inventory: preview, fileName: "a.uddf" }} busy={false} error=""
      onImport={() => {}} onRefresh={() => {}} onCancel={() => {}} onDecisions={async () => {}} />);
    for (const text of ["1 new gear entries", "1 new dive assignments", "0 new critters", "1 new sightings", "Fins · New · 1 dive links in file", "Turtle · Existing entry kept"]) {
      expect(screen.getByText(text)).toBeTruthy();
    }
    expect(screen.getByText(/previously removed/).textContent).toBe(
      "Existing catalog details, sighting edits and removed assignments are kept. 2 previously removed gear assignments will stay removed.");
  });
});
