// @vitest-environment node
import { describe, expect, it } from "vitest";
import { type SyncState, syncStatusText } from "./statusText";

const idle: SyncState = { running: false, queued: false, stopped: false, error: null, history: [] };
const entry = (outcome: SyncState["history"][number]["outcome"]) => ({ at: "2026-01-01T00:00:00.000Z", outcome });

describe("syncStatusText", () => {
  it.each([
    ["running, even offline and failed", { running: true, error: "x" }, false, "Syncing…"],
    ["offline", {}, false, "Offline · changes saved on this computer"],
    ["offline before an error", { error: "x" }, false, "Offline · changes saved on this computer"],
    ["an error", { error: "Sign in to sync your logbook." }, true, "Sync needs attention"],
    ["the last round failed", { history: [entry("failed"), entry("synced")] }, true, "Sync needs attention"],
    ["the last round needs attention", { history: [entry("attention")] }, true, "Sync needs attention"],
    ["an older failure settled since", { history: [entry("synced"), entry("failed")] }, true, "Synced"],
    ["queued before paused", { queued: true, stopped: true, history: [entry("synced")] }, true, "Changes waiting to sync"],
    ["stopped", { stopped: true }, true, "Sync paused"],
    ["the last round was stopped", { history: [entry("stopped")] }, true, "Sync paused"],
    ["the last round was skipped", { history: [entry("skipped")] }, true, "Sync paused"],
    ["any history", { history: [entry("synced")] }, true, "Synced"],
    ["nothing yet", {}, true, "Cloud sync"],
  ] as const)("%s", (_case, fields, online, text) => {
    expect(syncStatusText({ ...idle, ...fields, history: [...(fields as Partial<SyncState>).history ?? []] }, online)).toBe(text);
  });
});
