// A library that comes from the shell cut at its records, one of them holding a profile its check refuses: the
// library opens, that dive's page and quick view show the sentence the library's check gives, and a save of it
// sends nothing. The other dives open as before.

import { render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBridge, loadWrapper } from "../testing/fakeBridge";
import { sentenceOf } from "../testing/sentence";
import { localLibrary } from "./fixtures/library";
import type { DiveRecord } from "./model";
import { diveDetailsOf } from "./model/diveDetails";
import type { DivePageProps } from "./screens";
import { type Snapshot, validateSnapshot } from "./snapshot";

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(512);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(420);
});

/** A bridge that answers load_library as the shell's script does: the rest first, then one record a piece. */
function piecesBridge(library: Snapshot) {
  const bridge = fakeBridge();
  bridge.invokeWithBase = vi.fn(async (name: string, args: Record<string, unknown>, _base: string,
    take?: (text: string, total: number) => unknown[]) => {
    bridge.sent.push({ name, args, options: undefined });
    if (name !== "load_library") throw new Error(`unexpected ${name}`);
    const value = { ...library, records: [] as unknown[] };
    for (const record of library.records) value.records.push(...take!(JSON.stringify(record), library.records.length));
    return { value, token: "t1", change: false };
  });
  return bridge;
}

function libraryWithBadProfile(): { library: Snapshot; sentence: string } {
  const library = localLibrary();
  const bad = structuredClone(library.records[1]!);
  bad.recordings![0]!.profile!.samples[2]![1] = null;
  library.records[1] = bad;
  return { library, sentence: sentenceOf(() => validateSnapshot(structuredClone(library))) };
}

describe("a stored dive whose profile its check refuses", () => {
  it("is refused with the library check's sentence when its dive is opened, and nothing of it is saved", async () => {
    const { library, sentence } = libraryWithBadProfile();
    expect(sentence).toMatch(/^The dive "[^"]+" cannot be read: \$\.samples\[2\]\[1\]: /);
    const bridge = piecesBridge(library);
    await loadWrapper(bridge, true);
    const { libraryApi } = await import("./api");
    const { DivePage } = await import("./screens");
    const loaded = await libraryApi.loadLibrary();
    expect(loaded.records.map((record) => record.id)).toEqual(library.records.map((record) => record.id));

    const page = (record: DiveRecord): DivePageProps => ({
      record, snapshot: loaded, busy: false, syncing: false, previous: null, next: null, backView: "Logbook",
      onBack: vi.fn(), onEdit: vi.fn(), onStory: vi.fn(), onTrip: vi.fn(), onDive: vi.fn(), onSaved: vi.fn(),
      onDeleted: vi.fn(), onRefresh: vi.fn(async () => {}), onBusy: vi.fn(),
    });
    const refused = render(<DivePage {...page(loaded.records[1]!)} />);
    expect(screen.getByRole("alert").textContent).toBe(sentence);
    refused.unmount();
    render(<DivePage {...page(loaded.records[0]!)} />);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText(/recorded samples/)).toBeTruthy();

    const sent = bridge.sent.length;
    const dive = loaded.records[1]!;
    await expect(libraryApi.saveDiveDetails(loaded, dive.id, { ...diveDetailsOf(dive), title: "Arch" })).rejects.toThrow(sentence);
    expect(bridge.sent.length).toBe(sent);
  });
});
