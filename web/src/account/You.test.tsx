// The account section of the You screen: it names the signed-in address, follows the account event, and
// opens the account screen.

import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { localLibrary } from "../library/fixtures/library";
import { fakeBridge, loadWrapper } from "../testing/fakeBridge";

async function open(status: () => unknown, native = true) {
  const bridge = fakeBridge();
  bridge.answers.set("account_request", async () => status());
  await loadWrapper(bridge, native);
  const { You } = await import("./You");
  const onSync = vi.fn();
  render(<You snapshot={localLibrary()} busy={false} syncing={false} syncStatus="" logbookName="My logbook" onBusy={vi.fn()}
    onSaved={vi.fn()} onBackups={vi.fn()} onSync={onSync} onSwitchLogbook={vi.fn()} onLogbooksChanged={vi.fn()}
    onLocalLogbook={vi.fn()} onOpenedLogbook={vi.fn()} onDirty={vi.fn()} />);
  return { bridge, onSync };
}

describe("You's account section", () => {
  it("names the signed-in address, asks again when the user changes, and opens the account screen", async () => {
    let user: unknown = { id: "u-1", email: "diver@example.test" };
    const { onSync } = await open(() => ({ configured: true, notice: null, user }));
    expect(await screen.findByText("Signed in as diver@example.test")).toBeTruthy();
    user = null;
    act(() => void window.dispatchEvent(new CustomEvent("quorvel:account-changed", { detail: null })));
    expect(await screen.findByText("Not signed in")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Account →" }));
    expect(onSync).toHaveBeenCalledTimes(1);
  });

  it("says signed in when the session has no address", async () => {
    await open(() => ({ configured: true, user: { id: "u-1", email: null } }));
    await waitFor(() => expect(screen.getByText("Signed in")).toBeTruthy());
  });

  it("asks for the desktop app outside the shell", async () => {
    const { bridge } = await open(() => null, false);
    expect(screen.getByText("Open the native desktop app to connect your account.")).toBeTruthy();
    expect(bridge.sent.filter((call) => call.name === "account_request")).toEqual([]);
  });
});
