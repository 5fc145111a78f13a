// "Edit selected dives": the plan's checks and descriptions as a table, the combine composer (three
// recordings of one morning, the retained dive, the refusals), the cloud re-check, and the screen's review
// and second submit with its revision guard.

import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { localLibrary } from "../library/fixtures/library";
import { fileDive, shaA, shaB, shaC, simpleProfile } from "../library/model/fixtures/dives";
import type { DiveRecord } from "../library/model/types";
import type { Snapshot } from "../library/snapshot";
import { type FakeBridge, fakeBridge, loadWrapper } from "../testing/fakeBridge";
import { cloudChanged, type EditDraft, planEdit, recheckCloud } from "./batchRules";

const draft = (values: Partial<EditDraft>): EditDraft =>
  ({ kind: "tags", remove: false, tags: [], customTag: "", tripId: "", gearIds: [], ...values });

const a = fileDive(shaA, { startedAt: "2024-06-01T09:00:00Z", title: "Reef A" });
const b = fileDive(shaB, { startedAt: "2024-06-01T09:05:00Z", title: "Reef B", profile: simpleProfile(22, 30) });
const c = fileDive(shaC, { startedAt: "2024-06-01T09:10:00Z", title: "Reef C", profile: simpleProfile(12, 20) });

function libraryOf(records: DiveRecord[], extra: Partial<Snapshot> = {}): Snapshot {
  return { ...localLibrary(), drafts: [], records, ...extra };
}

const trip = { id: "t1", name: "Red Sea", description: "", location: "", startsOn: "", endsOn: "", coverDataUrl: null, diveIds: [] };
const gear = (id: string, name: string) => ({
  id, name, category: "regulator", maker: "", model: "", serialNumber: "", acquiredOn: "", status: "active", notes: "",
  photoDataUrl: null, serviceDueOn: "", diveIds: [],
});

describe("the plan of a batch edit", () => {
  const thirty = { ...a, annotations: { tags: Array.from({ length: 30 }, (_, n) => `t${n}`), buddies: [] } };
  const library = libraryOf([a, b], { trips: [trip], gear: [gear("g1", "Reg"), gear("g2", "Fins")] } as Partial<Snapshot>);
  it.each([
    ["no dives", [], draft({ tags: ["wreck"] }), "Choose between 1 and 10,000 distinct dives."],
    ["a dive twice", [a.id, a.id], draft({ tags: ["wreck"] }), "Choose between 1 and 10,000 distinct dives."],
    ["a dive that is gone", [a.id, "zz"], draft({ tags: ["wreck"] }), "A selected dive no longer exists. Return to the logbook and select the dives again."],
    ["no tags", [a.id], draft({ customTag: "  " }), "Choose at least one tag."],
    ["a tag of hash signs", [a.id], draft({ customTag: "##" }), "Keep each dive tag between 1 and 40 characters."],
    ["an unknown trip", [a.id], draft({ kind: "trip", tripId: "zz" }), "Choose an existing local trip."],
    ["gear twice", [a.id], draft({ kind: "gear", gearIds: ["g1", "g1"] }), "Choose existing gear items, each only once."],
    ["unknown gear", [a.id], draft({ kind: "gear", gearIds: ["zz"] }), "Choose existing gear items, each only once."],
    ["no gear", [a.id], draft({ kind: "gear" }), "Choose existing gear items, each only once."],
    ["one dive to combine", [a.id], draft({ kind: "combine" }), "Choose between 2 and 100 distinct dives to combine."],
  ])("refuses %s", (_case, ids, edit, sentence) => {
    expect(() => planEdit(library, ids, edit)).toThrow(sentence);
  });

  it("refuses adding a tag to a dive with 30 other tags, naming it, and lets removing pass", () => {
    const full = libraryOf([thirty, b]);
    expect(() => planEdit(full, [b.id, a.id], draft({ tags: ["wreck"] })))
      .toThrow("“Reef A” would have more than 30 tags. No dives have been changed.");
    expect(planEdit(full, [a.id], draft({ tags: ["t1"] })).description).toBe("Add tags: t1");
    expect(planEdit(full, [a.id], draft({ tags: ["wreck"], remove: true })).edit).toEqual({ kind: "tags", tags: ["wreck"], remove: true });
  });

  it.each([
    [draft({ tags: ["Night"], customTag: " #Wreck " }), { kind: "tags", tags: ["night", "wreck"], remove: false }, "Add tags: night, wreck"],
    [draft({ kind: "trip", tripId: "t1" }), { kind: "trip", id: "t1", remove: false }, "Add to local trip: Red Sea"],
    [draft({ kind: "trip", tripId: "t1", remove: true }), { kind: "trip", id: "t1", remove: true }, "Remove from local trip: Red Sea"],
    [draft({ kind: "gear", gearIds: ["g2", "g1"] }), { kind: "gear", ids: ["g2", "g1"], remove: false }, "Link gear: Fins, Reg"],
    [draft({ kind: "gear", gearIds: ["g1"], remove: true }), { kind: "gear", ids: ["g1"], remove: true }, "Unlink gear: Reg"],
  ])("plans %j as the edit sent and its description", (edit, sent, description) => {
    const review = planEdit(library, [a.id, b.id], edit);
    expect(review.edit).toEqual(sent);
    expect(review.description).toBe(description);
    expect(review.revision).toBe(library.revision);
  });
});

describe("composing a combine", () => {
  const annotated = [
    { ...a, annotations: { tags: ["reef"], buddies: [{ kind: "name" as const, name: "Ana" }] } },
    { ...b, annotations: { tags: ["night"], buddies: [{ kind: "name" as const, name: "Ben" }] } },
    { ...c, annotations: { tags: ["wreck"], buddies: [{ kind: "name" as const, name: "Cy" }] } },
  ];

  it("keeps all three recordings, lists the other two as absorbed and unites tags and buddies", () => {
    const library = libraryOf(annotated);
    const review = planEdit(library, annotated.map((record) => record.id), draft({ kind: "combine" }));
    const record = (review.edit as { record: DiveRecord }).record;
    expect(record.id).toBe(a.id);
    expect(record.recordings).toHaveLength(3);
    expect(record.absorbedRecordIds).toEqual([b.id, c.id]);
    expect(record.annotations).toEqual({ tags: ["reef", "night", "wreck"], buddies: [{ kind: "name", name: "Ana" },
      { kind: "name", name: "Ben" }, { kind: "name", name: "Cy" }] });
    expect(review.description).toBe("Combine 3 dives into “Reef A” (#—). Keep its details and primary profile, and retain the other recordings and notes.");
  });

  it("retains the dive with the story, wherever it stands in the selection", () => {
    const drafted = { ...b, storyStatus: "draft" as const };
    const record = (planEdit(libraryOf([a, drafted, c]), [a.id, b.id, c.id], draft({ kind: "combine" })).edit as { record: DiveRecord }).record;
    expect(record.id).toBe(b.id);
    expect(record.absorbedRecordIds).toEqual(expect.arrayContaining([a.id, c.id]));
  });

  it.each([
    ["dives of two days", () => libraryOf([a, fileDive(shaB, { startedAt: "2024-06-02T09:00:00Z" })]),
      "Combine recordings from the same recorded day. Consecutive dive segments cannot be joined."],
    ["two stories", () => libraryOf([{ ...a, storyStatus: "draft" }, { ...b, storyStatus: "published" }]),
      "These dives have separate stories. Keep them separate."],
    ["two cloud trips", () => libraryOf([{ ...a, trip: { id: "x" } }, { ...b, trip: { id: "y" } }]),
      "These dives have different cloud trip assignments. Resolve them before combining."],
    ["one critter on both", () => libraryOf([a, b], { sightings: [a, b].map((record, n) => ({ id: `s${n}`, critterId: "c1",
      diveId: record.id, quantity: null, notes: "", removed: false })) }),
      "These dives have overlapping sightings. Resolve them before combining."],
    ["a cloud-linked dive in an unbound library", () => libraryOf([a, { ...b, sync: { siteId: "s", revision: "r" } }]),
      "Keep the cloud-linked log as the retained dive and connect its original cloud logbook before continuing."],
    ["more than 30 tags together", () => libraryOf([a, b].map((record, n) =>
      ({ ...record, annotations: { tags: Array.from({ length: 16 }, (_, i) => `t${n}-${i}`), buddies: [] } }))),
      "Use at most 30 dive tags."],
  ])("refuses %s before anything is sent", (_case, make, sentence) => {
    const library = make();
    expect(() => planEdit(library, library.records.map((record) => record.id), draft({ kind: "combine" }))).toThrow(sentence);
  });

  it("refuses when a cloud-linked dive changed in the cloud, and passes when it did not", async () => {
    const linked = { ...a, sync: { siteId: "s", pageId: "p", revision: "r1" } };
    const library = libraryOf([linked, b]);
    await expect(recheckCloud(library, [linked, b], async () => ({ record: { ...linked, sync: { ...linked.sync, revision: "r2" } } })))
      .rejects.toThrow(cloudChanged);
    const fetched: string[] = [];
    await recheckCloud(library, [linked, b], async (id) => (fetched.push(id), { record: linked }));
    expect(fetched).toEqual([linked.id]);
  });
});

describe("the screen", () => {
  async function open(bridge: FakeBridge, library: Snapshot, ids: string[]) {
    await loadWrapper(bridge, true);
    const { BatchEdit } = await import("./BatchEdit");
    const props = { snapshot: library, busy: false, syncing: false, onBusy: vi.fn(), onDirty: vi.fn(), onRefresh: vi.fn(async () => {}),
      onSaved: vi.fn(), onCancel: vi.fn(), diveIds: ids };
    return { props, view: render(<BatchEdit {...props} />), BatchEdit };
  }

  it("reviews a tag, then applies it to both dives on the second submit", async () => {
    const bridge = fakeBridge();
    const library = localLibrary();
    bridge.answers.set("batch_edit_dives", async () => ({ ...library, revision: library.revision + 1 }));
    const ids = library.records.map((record) => record.id);
    const { props } = await open(bridge, library, ids);
    expect(screen.getByText("2 dives selected. Changes apply only to this selection.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "wreck" }));
    fireEvent.click(screen.getByRole("button", { name: "Review changes" }));
    expect(screen.getByText("Add tags: wreck")).toBeTruthy();
    expect(bridge.sent).toEqual([]);
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Apply to 2 dives" })));
    expect(bridge.sent.map((call) => [call.name, call.args])).toEqual([
      ["batch_edit_dives", { revision: library.revision, diveIds: ids, edit: { kind: "tags", tags: ["wreck"], remove: false } }],
    ]);
    expect(props.onSaved).toHaveBeenCalledOnce();
  });

  it("lists each selected dive with its start, end and time zone, and where the end came from", async () => {
    const logged = fileDive(shaA, { startedAt: "2024-06-01T09:00:00+02:00", title: "Wall", profile: simpleProfile(18, 10) });
    const runtime = { ...fileDive(shaB, { startedAt: "2024-06-01T11:00:00Z", title: "Shore", profile: null }), sourceTimestampOffsetKnown: false };
    const numbered = { ...logged, sidecar: { ...logged.sidecar, dive: { ...logged.sidecar.dive, number: 12 } } };
    await open(fakeBridge(), libraryOf([numbered, runtime]), [numbered.id, runtime.id]);
    expect(screen.getByText("View 2 selected dives")).toBeTruthy();
    expect(screen.getByText("#12 · Wall · 2024-06-01 09:00:00 → 2024-06-01 09:10:00 · UTC+02:00")).toBeTruthy();
    // Without a profile the fixture's 40-minute runtime gives the end.
    expect(screen.getByText("#— · Shore · 2024-06-01 11:00:00 → 2024-06-01 11:40:00 · Timezone not recorded · end from runtime")).toBeTruthy();
  });

  it("refuses the second submit when the library changed after the review, and shows a check's sentence", async () => {
    const bridge = fakeBridge();
    const library = localLibrary();
    const ids = library.records.map((record) => record.id);
    const { props, view, BatchEdit } = await open(bridge, library, ids);
    fireEvent.click(screen.getByRole("button", { name: "Review changes" }));
    expect(screen.getByText("Choose at least one tag.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "reef" }));
    fireEvent.click(screen.getByRole("button", { name: "Review changes" }));
    view.rerender(<BatchEdit {...props} snapshot={{ ...library, revision: library.revision + 1 }} />);
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Apply to 2 dives" })));
    expect(screen.getByText("Your library changed. Refresh and review the changes again.")).toBeTruthy();
    expect(bridge.sent).toEqual([]);
  });
});

describe("planning a merge", () => {
  it("describes the merge and names the retained log", () => {
    const first = fileDive(shaA, { startedAt: "2024-06-01T09:00:00Z", title: "Wall", profile: simpleProfile(18, 10) });
    const second = fileDive(shaB, { startedAt: "2024-06-01T09:20:00Z", title: "Wall again", profile: simpleProfile(12, 10) });
    const review = planEdit(libraryOf([second, first]), [second.id, first.id], draft({ kind: "merge" }));
    expect(review.edit.kind).toBe("merge");
    expect(review.description).toBe("2 logs · 30 min elapsed · 10 min between recordings. Unrecorded intervals are shown at the surface; " +
      "original recordings are retained. Retain “Wall”.");
  });
});
