// The backups screen over a fake bridge, inside a stand-in for the frame that owns the busy flag: choosing
// and reviewing, the destination and its confirmation, the sync lock, restoring and opening, failures, and
// the staged backup discarded when the screen goes.

import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { type FakeBridge, fakeBridge, loadWrapper } from "../../testing/fakeBridge";
import { localLibrary, uuid } from "../fixtures/library";
import type { LocalLogbook, Snapshot } from "../snapshot";

const shown = localLibrary();
const active = shown.logbook!;

/** A review as the native side answers it: this library's own backup, taken from another computer. */
const nativeReview = (overrides: Record<string, unknown> = {}) => ({
  token: "a".repeat(64), fileName: "quorvel-2024-06-03-100000.quorvel-backup", createdAt: "2024-06-03T10:00:00.000Z",
  bytes: 1_572_864, counts: [{ label: "Dive logs", count: 1234 }, { label: "Trips", count: 1 }], account: null,
  validation: localLibrary(), currentRevision: shown.revision + 5, currentDives: 2, ...overrides,
});

const restored = (): Snapshot => ({ ...localLibrary(), revision: shown.revision + 6 });
const other: LocalLogbook = { userId: "", id: uuid(7), name: "Dahab 2019", origin: "local", legacySiteId: null };
const opened = (): Snapshot => ({ ...localLibrary(), revision: 5 * 4_294_967_296, logbook: other });

type Answer = (args: Record<string, unknown> | undefined) => Promise<unknown>;

async function renderScreen(answers: Record<string, Answer>, { native = true, syncing = false, logbook = active as LocalLogbook | null } = {}) {
  const bridge = fakeBridge();
  for (const [name, answer] of Object.entries(answers)) bridge.answers.set(name, answer);
  await loadWrapper(bridge, native);
  const { Backups } = await import("./Backups");
  const api = await import("../api");
  const onRestored = vi.fn();
  const busyCalls: boolean[] = [];
  function Frame() {
    const [busy, setBusy] = useState(false);
    const onBusy = (flag: boolean) => (busyCalls.push(flag), setBusy(flag));
    return <Backups logbook={logbook} busy={busy} syncing={syncing} onBusy={onBusy} onRestored={onRestored} />;
  }
  const view = render(<Frame />);
  return { bridge, api, onRestored, busyCalls, view };
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const sentNames = (bridge: FakeBridge) => bridge.sent.map((call) => call.name);
const reviewAnswer = (overrides?: Record<string, unknown>): Answer => () => Promise.resolve(nativeReview(overrides));

async function chooseBackup() {
  fireEvent.click(button("Choose backup…"));
  return screen.findByRole("region", { name: "Backup preview" });
}

function confirm() {
  fireEvent.click(screen.getByRole("checkbox"));
}

describe("choosing and reviewing a backup", () => {
  it("shows the review: file name, created line, counts in their order and locale, and what opening does", async () => {
    await renderScreen({ preview_library_backup: reviewAnswer() });
    const review = await chooseBackup();
    expect(within(review).getByRole("heading").textContent).toBe("Review backup");
    expect(review.querySelector("strong.backup-path")!.textContent).toBe("quorvel-2024-06-03-100000.quorvel-backup");
    expect(review.querySelector("p.muted")!.textContent).toMatch(/^Created \d\d\/\d\d\/2024 · .+ · 1\.5 MB$/);
    const counts = [...review.querySelectorAll(".backup-counts > div")].map((line) => [line.querySelector("dt")!.textContent, line.querySelector("dd")!.textContent]);
    expect(counts).toEqual([["Dive logs", "1,234"], ["Trips", "1"]]);
    expect(within(review).getByText("This backup is not linked to a cloud account.")).toBeTruthy();
    const options = [...(within(review).getByLabelText("Restore destination") as HTMLSelectElement).options].map((o) => [o.value, o.textContent]);
    expect(options).toEqual([["separate", "Open as a separate logbook"], ["replace", "Replace selected logbook: My logbook"]]);
    expect(within(review).getByText(/^Your current logbook/).textContent)
      .toBe("Your current logbook (2 dives) stays unchanged. You’ll be signed out before opening the restored logbook.");
    expect(within(review).getByLabelText("Open this backup as a separate logbook, keeping my current dives.")).toBeTruthy();
    expect(button("Open separate logbook").disabled).toBe(true);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("leaves no review and no error when the dialog is cancelled", async () => {
    const { bridge, busyCalls } = await renderScreen({ preview_library_backup: () => Promise.resolve(null) });
    fireEvent.click(button("Choose backup…"));
    await waitFor(() => expect(busyCalls).toEqual([true, false]));
    expect(screen.queryByRole("region", { name: "Backup preview" })).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(sentNames(bridge)).toEqual(["preview_library_backup"]);
  });

  it("discards a backup whose library fails the check before saying so, and shows no review", async () => {
    const { bridge } = await renderScreen({ preview_library_backup: reviewAnswer({ validation: { ...localLibrary(), revision: 2 ** 53 } }) });
    fireEvent.click(button("Choose backup…"));
    expect((await screen.findByRole("alert")).textContent).toBe("This backup contains invalid library data. Nothing has been restored.");
    expect(sentNames(bridge)).toEqual(["preview_library_backup", "discard_backup_preview"]);
    expect(screen.queryByRole("region", { name: "Backup preview" })).toBeNull();
  });

  it("says the same when the discard itself fails", async () => {
    await renderScreen({
      preview_library_backup: reviewAnswer({ validation: null }),
      discard_backup_preview: () => Promise.reject("A backup is being reviewed."),
    });
    fireEvent.click(button("Choose backup…"));
    expect((await screen.findByRole("alert")).textContent).toBe("This backup contains invalid library data. Nothing has been restored.");
  });

  it("shows a refusal of the review as it comes", async () => {
    await renderScreen({ preview_library_backup: () => Promise.reject("Choose a Quorvel backup file.") });
    fireEvent.click(button("Choose backup…"));
    expect((await screen.findByRole("alert")).textContent).toBe("Choose a Quorvel backup file.");
  });

  it("drops the old review as soon as a new choice starts", async () => {
    let answer: (value: unknown) => void = () => {};
    const { bridge } = await renderScreen({ preview_library_backup: reviewAnswer() });
    await chooseBackup();
    bridge.answers.set("preview_library_backup", () => new Promise((resolve) => (answer = resolve)));
    fireEvent.click(button("Choose backup…"));
    expect(screen.queryByRole("region", { name: "Backup preview" })).toBeNull();
    expect(button("Choose backup…").disabled).toBe(true);
    await act(async () => answer(null));
    expect(button("Choose backup…").disabled).toBe(false);
  });
});

describe("the destination and its confirmation", () => {
  it("unticks the confirmation when the destination changes, and the primary button waits for a new tick", async () => {
    await renderScreen({ preview_library_backup: reviewAnswer() });
    const review = await chooseBackup();
    confirm();
    expect(button("Open separate logbook").disabled).toBe(false);
    fireEvent.change(within(review).getByLabelText("Restore destination"), { target: { value: "replace" } });
    const box = within(review).getByLabelText("Replace My logbook with this backup.") as HTMLInputElement;
    expect(box.checked).toBe(false);
    expect(button("Replace selected logbook").disabled).toBe(true);
    expect(within(review).getByText(/^This replaces/).textContent).toBe(
      "This replaces your current library (2 dive logs). You’ll be signed out; sign in with the restored library’s account when you want to sync. Saved computer downloads awaiting review will be cleared.");
    confirm();
    expect(button("Replace selected logbook").disabled).toBe(false);
  });

  it("names the selected logbook generically when the library has no identity", async () => {
    await renderScreen({ preview_library_backup: reviewAnswer() }, { logbook: null });
    const review = await chooseBackup();
    const select = within(review).getByLabelText("Restore destination") as HTMLSelectElement;
    expect(select.options[1]!.textContent).toBe("Replace selected logbook: Current logbook");
    fireEvent.change(select, { target: { value: "replace" } });
    expect(within(review).getByLabelText("Replace the selected logbook with this backup.")).toBeTruthy();
  });

  it("tells which account the backup is linked to", async () => {
    const account = { userId: uuid(10), email: "ana@example.org", siteId: "site-1", siteName: "Reef notes" };
    const accountLogbook = { ...localLibrary(), logbook: { userId: uuid(10), id: uuid(2), name: "Travel", origin: "account" as const, legacySiteId: null } };
    const cases: [Record<string, unknown>, string][] = [
      [{ account }, "Linked account: ana@example.org · Reef notes"],
      [{ validation: accountLogbook }, "Account logbook: Travel. No publishing site is connected."],
      [{}, "This backup is not linked to a cloud account."],
    ];
    for (const [overrides, line] of cases) {
      const { view } = await renderScreen({ preview_library_backup: reviewAnswer(overrides) });
      const review = await chooseBackup();
      expect(within(review).getByText(line)).toBeTruthy();
      view.unmount();
    }
  });
});

describe("restoring and opening", () => {
  it("replaces the logbook with the review's revision, hands the snapshot over and says where the old library is", async () => {
    let finish: (value: unknown) => void = () => {};
    const { bridge, api, onRestored, busyCalls } = await renderScreen({
      preview_library_backup: reviewAnswer(),
      restore_library_backup: () => new Promise((resolve) => (finish = resolve)),
    });
    const review = await chooseBackup();
    fireEvent.change(within(review).getByLabelText("Restore destination"), { target: { value: "replace" } });
    confirm();
    fireEvent.click(button("Replace selected logbook"));
    expect(within(review).getAllByRole("button", { name: "Working…" })).toHaveLength(1);
    expect(button("Cancel restore").disabled).toBe(true);
    await act(async () => finish({ snapshot: restored(), recoveryPath: "/data/backups/before-restore-1.quorvel-backup" }));
    expect(bridge.sent.at(-1)).toMatchObject({ name: "restore_library_backup", args: { token: "a".repeat(64), revision: shown.revision + 5 } });
    expect(onRestored).toHaveBeenCalledWith(restored());
    expect(api.heldRevision()).toBe(restored().revision);
    expect(screen.getByRole("status").textContent).toBe("Library restored. Your previous library is saved at: /data/backups/before-restore-1.quorvel-backup");
    expect(screen.queryByRole("region", { name: "Backup preview" })).toBeNull();
    expect(busyCalls).toEqual([true, false, true, false]);
  });

  it("opens the backup as a separate logbook and names it", async () => {
    const { bridge, api, onRestored } = await renderScreen({
      preview_library_backup: reviewAnswer(),
      open_backup_logbook: () => Promise.resolve(opened()),
    });
    await chooseBackup();
    confirm();
    fireEvent.click(button("Open separate logbook"));
    expect((await screen.findByRole("status")).textContent).toBe("Opened Dahab 2019 as a separate logbook. Your other logbooks are unchanged.");
    expect(bridge.sent.at(-1)).toMatchObject({ name: "open_backup_logbook", args: { token: "a".repeat(64), revision: shown.revision + 5 } });
    expect(onRestored).toHaveBeenCalledWith(opened());
    expect(api.heldRevision()).toBe(opened().revision);
  });

  it("keeps the review after a failed restore, shows the sentence and offers a new review", async () => {
    const refusal = "Your library changed. Review the backup again before restoring.";
    const { bridge, onRestored } = await renderScreen({
      preview_library_backup: reviewAnswer(),
      restore_library_backup: () => Promise.reject(refusal),
    });
    const review = await chooseBackup();
    fireEvent.change(within(review).getByLabelText("Restore destination"), { target: { value: "replace" } });
    confirm();
    fireEvent.click(button("Replace selected logbook"));
    expect((await screen.findByRole("alert")).textContent).toBe(refusal);
    expect(screen.getByRole("region", { name: "Backup preview" })).toBe(review);
    expect(onRestored).not.toHaveBeenCalled();
    expect(button("Replace selected logbook").disabled).toBe(false);
    fireEvent.click(button("Choose and review again"));
    await waitFor(() => expect(sentNames(bridge).filter((name) => name === "preview_library_backup")).toHaveLength(2));
    await screen.findByRole("region", { name: "Backup preview" });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("hands nothing over when the restored library fails the check", async () => {
    const { onRestored } = await renderScreen({
      preview_library_backup: reviewAnswer(),
      restore_library_backup: () => Promise.resolve({ snapshot: { ...restored(), revision: 2 ** 53 }, recoveryPath: "/x" }),
    });
    const review = await chooseBackup();
    fireEvent.change(within(review).getByLabelText("Restore destination"), { target: { value: "replace" } });
    confirm();
    fireEvent.click(button("Replace selected logbook"));
    expect((await screen.findByRole("alert")).textContent).toBe("The local library format is invalid. Your stored data has not been changed.");
    expect(onRestored).not.toHaveBeenCalled();
  });

  it("cancels a review by discarding the staged backup", async () => {
    const { bridge } = await renderScreen({ preview_library_backup: reviewAnswer() });
    await chooseBackup();
    fireEvent.click(button("Cancel restore"));
    await waitFor(() => expect(screen.queryByRole("region", { name: "Backup preview" })).toBeNull());
    expect(sentNames(bridge)).toEqual(["preview_library_backup", "discard_backup_preview"]);
  });
});

describe("export, sync and the shell", () => {
  it("says where the backup was saved, and nothing when the save was cancelled", async () => {
    const { bridge } = await renderScreen({ export_library_backup: () => Promise.resolve("/home/ana/quorvel.quorvel-backup") });
    fireEvent.click(button("Export backup"));
    expect((await screen.findByRole("status")).textContent).toBe("Backup saved: /home/ana/quorvel.quorvel-backup");
    bridge.answers.set("export_library_backup", () => Promise.resolve(null));
    fireEvent.click(button("Export backup"));
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("locks export and the primary button while syncing, but a backup can still be reviewed", async () => {
    await renderScreen({ preview_library_backup: reviewAnswer() }, { syncing: true });
    expect(screen.getByRole("status").textContent).toBe("Finishing sync before exporting or restoring. You can review a backup now.");
    expect(button("Export backup").disabled).toBe(true);
    await chooseBackup();
    confirm();
    expect(button("Open separate logbook").disabled).toBe(true);
  });

  it("disables export, choosing and the recovery folder outside the shell", async () => {
    await renderScreen({}, { native: false });
    expect(["Export backup", "Choose backup…", "Open recovery backups"].map((name) => button(name).disabled)).toEqual([true, true, true]);
  });

  it("opens the recovery folder", async () => {
    const { bridge } = await renderScreen({});
    fireEvent.click(button("Open recovery backups"));
    await waitFor(() => expect(sentNames(bridge)).toEqual(["show_recovery_backups"]));
  });

  it.each([
    ["with a review open", true],
    ["without a review", false],
  ])("discards the staged backup once when the screen goes, %s", async (_name, withReview) => {
    const { bridge, view } = await renderScreen({ preview_library_backup: reviewAnswer() });
    if (withReview) await chooseBackup();
    const before = bridge.sent.length;
    view.unmount();
    expect(sentNames(bridge).slice(before)).toEqual(["discard_backup_preview"]);
  });

  it("invokes nothing when the screen goes outside the shell", async () => {
    const { bridge, view } = await renderScreen({}, { native: false });
    view.unmount();
    expect(bridge.sent).toEqual([]);
  });
});
