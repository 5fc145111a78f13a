// Tests of the command wrapper over a fake bridge: what is sent, what comes back, and the browser preview.
// Each test loads the wrapper anew, because it reads the native flag only once, at load.

import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBridge, loadWrapper, type FakeBridge } from "./testing/fakeBridge";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = fakeBridge();
});

describe("inside the desktop shell", () => {
  it("sends the name, the arguments (an empty object when none) and the options unchanged", async () => {
    const { invoke, native } = await loadWrapper(bridge, true);
    bridge.answers.set("load_library", async () => ({ revision: 7 }));
    expect(native).toBe(true);
    await expect(invoke("load_library")).resolves.toEqual({ revision: 7 });
    await invoke("save_gear", { revision: 7, item: { id: "g1" } }, { raw: true });
    expect(bridge.sent).toEqual([
      { name: "load_library", args: {}, options: undefined },
      { name: "save_gear", args: { revision: 7, item: { id: "g1" } }, options: { raw: true } },
    ]);
  });

  it("passes a native sentence through character for character, and the account error whole", async () => {
    const { invoke } = await loadWrapper(bridge, true);
    const sentence = "The library changed in another window. Reload before saving; your current text has been kept.";
    const accountError = { message: "The account request failed.", status: 503, details: { retry: "later" } };
    bridge.answers.set("save_gear", () => Promise.reject(sentence));
    bridge.answers.set("account_request", () => Promise.reject(accountError));
    await expect(invoke("save_gear", { revision: 1, item: {} })).rejects.toBe(sentence);
    await expect(invoke("account_request", { request: { kind: "status" } })).rejects.toBe(accountError);
    expect(bridge.invoke).toHaveBeenCalledTimes(2); // never retried
  });

  it("lets writes through and reaches events, the window and the application's identity", async () => {
    const { invokeWrite, listen, currentWindow, appName, appVersion } = await loadWrapper(bridge, true);
    await invokeWrite("saveSighting", "save_sighting", { revision: 3, sighting: { id: "s" } });
    expect(bridge.sent.map((c) => c.name)).toEqual(["save_sighting"]);

    const progress = vi.fn();
    const stop = await listen("computer-progress", progress);
    bridge.emit("computer-progress", { completed: 1, operation: "download", total: 4 });
    stop();
    bridge.emit("computer-progress", { completed: 2, operation: "download", total: 4 });
    expect(progress).toHaveBeenCalledTimes(1);
    expect(progress).toHaveBeenCalledWith({ completed: 1, operation: "download", total: 4 });

    expect(currentWindow()?.label).toBe("main");
    expect([await appName(), await appVersion()]).toEqual(["Quorvel", "0.1.0"]);
  });

  it.each([
    ["http://127.0.0.1:41234/" + "ab".repeat(32), "http://127.0.0.1:41234/" + "ab".repeat(32)],
    ["http://127.0.0.1:41234/secret/", "http://127.0.0.1:41234/secret"],
    ["", null],
    [undefined, null],
  ])("reads the media origin %j as %j", async (given, expected) => {
    const { mediaOrigin } = await loadWrapper({ ...bridge, mediaOrigin: given }, true);
    expect(mediaOrigin()).toBe(expected);
  });
});

describe("in the browser preview", () => {
  const refusals: [string, string][] = [
    ["reviewImportInventory", "Open the native desktop app to review an import."],
    ["commitImportPlan", "Open the native desktop app to import and save dives."],
    ["saveDraft", "Open the native desktop app to save a draft."],
    ["saveTripDraft", "Open the native desktop app to save a draft."],
    ["saveTrip", "Open the native desktop app to save trips."],
    ["saveDiveTags", "Open the native desktop app to save tags."],
    ["saveDiveDetails", "Open the native desktop app to save dive details."],
    ["createManualDive", "Open the desktop app to add a dive."],
    ["saveDiveBuddies", "Open the desktop app to save buddies."],
    ["batchEditDives", "Open the native desktop app to edit dives."],
    ["saveGear", "Open the native app to save gear."],
    ["saveGearUsage", "Open the native app to link gear."],
    ["addGearService", "Open the native app to save service history."],
    ["deleteGear", "Open the native app to delete equipment."],
    ["saveCritter", "Open the native app to save critters."],
    ["saveSighting", "Open the native app to save sightings."],
  ];

  it("covers every write operation", async () => {
    const { browserPreviewRefusals } = await loadWrapper(bridge, false);
    expect(Object.entries(browserPreviewRefusals)).toEqual(refusals);
  });

  it.each(refusals)("%s refuses with its sentence and sends nothing", async (operation, sentence) => {
    const { invokeWrite, requireNative } = await loadWrapper(bridge, false);
    type Operation = Parameters<typeof requireNative>[0];
    await expect(invokeWrite(operation as Operation, "save_gear", { revision: 1, item: {} })).rejects.toBe(sentence);
    expect(() => requireNative(operation as Operation)).toThrow(sentence);
    expect(bridge.invoke).not.toHaveBeenCalled();
  });

  it("is the preview unless the shell set its flag to exactly true", async () => {
    vi.stubGlobal("__QUORVEL_NATIVE__", "true");
    const wrapper = await loadWrapper(bridge, false);
    expect(wrapper.native).toBe(false);
  });

  it("sends nothing through any other door, and has no window to guard", async () => {
    const { invoke, listen, currentWindow, appName, mediaOrigin, outsideShellSentence } = await loadWrapper({ ...bridge, mediaOrigin: "http://127.0.0.1:1/s" }, false);
    await expect(invoke("load_library")).rejects.toBe(outsideShellSentence);
    await expect(appName()).rejects.toBe(outsideShellSentence);
    const stop = await listen("computer-progress", () => {});
    stop();
    expect(currentWindow()).toBeNull();
    expect(mediaOrigin()).toBeNull();
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(bridge.listen).not.toHaveBeenCalled();
  });

  it("gives the preview's fixed texts exactly", async () => {
    const { browserPreviewTexts } = await loadWrapper(bridge, false);
    expect(browserPreviewTexts).toEqual({
      notice: "Browser preview · Run the native desktop app to import dives and save your library.",
      fileImport: "Imports are available in the native desktop app.",
      account: "Open the native desktop app to connect your account.",
    });
  });
});
