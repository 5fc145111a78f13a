// The frame's import flow over a fake bridge, with the file worker stood in for: a dropped file checked
// before it is read, read, reviewed and imported; the worker's failure; a commit the native side refuses;
// cancelling; the views that leave a drop to their own screen; and a drop while a cloud sync round runs.

import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { localLibrary } from "../library/fixtures/library";
import { fileDive } from "../library/model/fixtures/dives";
import type { Snapshot } from "../library/snapshot";
import { type FakeBridge, fakeBridge } from "../testing/fakeBridge";
import { startFrame } from "../testing/startFrame";
import { cloudBridge, diver, siteLibrary } from "../testing/syncCloud";

const worker = vi.hoisted(() => ({ run: vi.fn() }));
vi.mock("../computers/importWorkers", async (original) => ({
  ...(await original<typeof import("../computers/importWorkers")>()),
  runImportWorker: worker.run,
}));

const shaF = "f".repeat(64);
const incoming = [fileDive(shaF, { entry: 0, startedAt: "2024-08-01T09:00:00Z" }), fileDive(shaF, { entry: 1, startedAt: "2024-08-02T09:00:00Z" })];
const answer = { result: { records: incoming, inventory: { gear: [], critters: [], sightings: [] }, skipped: 0, warnings: [] } };
const preview = { gearIds: [], critterIds: [], gearAssignments: 0, sightings: 0, removedAssignmentsKept: 0 };

function bridgeOf(library: Snapshot = localLibrary()): FakeBridge {
  const bridge = fakeBridge();
  bridge.answers.set("load_library", async () => structuredClone(library));
  bridge.answers.set("local_logbooks", async () => [library.logbook]);
  bridge.answers.set("preview_import_inventory", async () => preview);
  bridge.answers.set("commit_import", async (args) => ({
    ...structuredClone(library), revision: library.revision + 1, records: [...library.records, ...(args!.records as never[])],
  }));
  return bridge;
}

const drop = (file: File) => fireEvent.drop(document.querySelector("main")!, { dataTransfer: { files: [file], types: ["Files"] } });
const xmlFile = (name = "two-dives.xml") => new File(["<divelog/>"], name);
const importCommands = new Set(["preview_import_inventory", "commit_import"]);
const commands = (bridge: FakeBridge) => bridge.sent.map((call) => call.name).filter((name) => importCommands.has(name));

beforeEach(() => {
  worker.run.mockReset();
  worker.run.mockResolvedValue(answer);
});

describe("the import flow of the frame", () => {
  it("reads a dropped file in a worker, shows its review, and imports it on the diver's word", async () => {
    const bridge = bridgeOf();
    await startFrame(bridge);
    drop(xmlFile());
    await screen.findByRole("heading", { level: 1, name: "Review your import" });
    expect(screen.getByText("two-dives.xml · 2 entries · Nothing saved yet.")).toBeTruthy();
    expect(screen.getByText("Import into:", { exact: false })).toBeTruthy();
    const [kind, message, transfer] = worker.run.mock.calls[0]!;
    expect([kind, message.name, transfer[0] === message.bytes]).toEqual(["file-import", "two-dives.xml", true]);
    expect(commands(bridge)).toEqual(["preview_import_inventory"]);
    fireEvent.click(screen.getByRole("button", { name: "Import" }));
    await screen.findByText("2 dives added · 0 updated · Import saved.");
    expect(screen.getByRole("heading", { level: 1, name: "Your logbook" })).toBeTruthy();
    const sent = bridge.sent.find((call) => call.name === "commit_import")!.args!;
    expect((sent.records as { importKey: string }[]).map((record) => record.importKey)).toEqual([`${shaF}:1`, `${shaF}:0`]);
  });

  it.each<[string, File, () => void, string]>([
    ["a file of another kind, refused before it is read", new File(["%PDF"], "manual.pdf"), () => {}, "Choose a UDDF, Subsurface XML, or Garmin FIT file."],
    ["a file the worker refuses", xmlFile(), () => worker.run.mockResolvedValue({ error: "XML document type and entity declarations are not supported." }),
      "XML document type and entity declarations are not supported."],
    ["a worker that stops", xmlFile(), () => worker.run.mockResolvedValue({ error: "The import stopped unexpectedly. Nothing was imported." }),
      "The dive importer could not read this file. Your library has not changed."],
  ])("shows %s in the banner and opens no review", async (what, file, arrange, sentence) => {
    arrange();
    const bridge = bridgeOf();
    await startFrame(bridge);
    drop(file);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain(sentence));
    expect(screen.getByRole("heading", { level: 1, name: "Journal" })).toBeTruthy();
    expect(commands(bridge)).toEqual([]);
    expect(worker.run).toHaveBeenCalledTimes(what.startsWith("a file of another kind") ? 0 : 1);
  });

  it("keeps the review open with a refused commit's sentence, and a refresh plans again", async () => {
    const bridge = bridgeOf();
    bridge.answers.set("commit_import", () => Promise.reject("The library changed in another window. Reload before saving; your current text has been kept."));
    await startFrame(bridge);
    drop(xmlFile());
    fireEvent.click(await screen.findByRole("button", { name: "Import" }));
    await screen.findByText(/^The library changed in another window/);
    expect(screen.getByRole("heading", { level: 1, name: "Review your import" })).toBeTruthy();
    expect((screen.getByRole("button", { name: "Import" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Refresh preview" }));
    await waitFor(() => expect((screen.getByRole("button", { name: "Import" }) as HTMLButtonElement).disabled).toBe(false));
    expect(commands(bridge)).toEqual(["preview_import_inventory", "commit_import", "preview_import_inventory"]);
  });

  it("cancels back to the logbook without writing", async () => {
    const bridge = bridgeOf();
    await startFrame(bridge);
    drop(xmlFile());
    fireEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    await screen.findByRole("heading", { level: 1, name: "Your logbook" });
    expect(commands(bridge)).toEqual(["preview_import_inventory"]);
  });

  it("opens the file picker from the hidden input and reads the picked file", async () => {
    await startFrame(bridgeOf());
    const input = screen.getByLabelText<HTMLInputElement>("Import dive file");
    expect([input.type, input.accept, input.className]).toEqual(["file", ".xml,.uddf,.fit", "sr-only"]);
    fireEvent.change(input, { target: { files: [xmlFile("picked.uddf")] } });
    await screen.findByText("picked.uddf · 2 entries · Nothing saved yet.");
  });
});

describe("an import while a sync round runs", () => {
  it("waits for the round to stop, then plans and saves on the library the round left", async () => {
    // The bound library's one dive is sent by the round, whose commit waits until released.
    const library = { ...siteLibrary(), records: [fileDive(shaF, { entry: 9, startedAt: "2024-07-01T09:00:00Z" })] };
    let commit = () => {};
    const bridge = cloudBridge(library, async () => ({ items: [], nextCursor: null }), true, {
      uploads: async (request) => (request.uploads as { recordId: string }[])
        .map(({ recordId }) => ({ recordId, result: { revision: "rev-1", pageId: "page-1" } })),
      commit: (request) => new Promise((resolve) => (commit = () => resolve({
        revision: library.revision + 1, record: request.record, remoteId: request.remoteId,
      }))),
    });
    bridge.answers.set("preview_import_inventory", async () => preview);
    bridge.answers.set("commit_import", async (args) => ({ ...structuredClone(library), revision: (args!.revision as number) + 1 }));
    await startFrame(bridge);
    fireEvent.click(screen.getByRole("button", { name: "Cloud sync" }));
    await screen.findByRole("heading", { level: 1, name: diver.email });
    fireEvent.click(await screen.findByRole("button", { name: "Sync now" }));
    await waitFor(() => expect(bridge.sent.some((call) => (call.args?.request as { kind?: string })?.kind === "commit")).toBe(true));

    drop(xmlFile());
    await screen.findByText("Finishing the current sync checkpoint before preparing your import…");
    expect(worker.run).not.toHaveBeenCalled();
    act(() => commit());
    await screen.findByRole("heading", { level: 1, name: "Review your import" });
    expect(worker.run).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Import" }));
    await screen.findByText("2 dives added · 0 updated · Import saved.");
    // Saved over the round's commit: the frame showed the library the round ended with.
    expect(bridge.sent.find((call) => call.name === "commit_import")!.args!.revision).toBe(library.revision + 1);
  });
});
