// The logbooks section of You over a fake bridge: the list, switching, renaming and creating through
// `local_logbooks`, the unsaved-name flag, and snapshots that are checked before the frame gets them.

import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { type FakeBridge, fakeBridge, loadWrapper } from "../testing/fakeBridge";
import { localLibrary, uuid } from "./fixtures/library";
import type { LocalLogbook, Snapshot } from "./snapshot";

const library = localLibrary();
const travel: LocalLogbook = { userId: "", id: uuid(6), name: "Travel", origin: "local", legacySiteId: null };
const renamed = (name: string): Snapshot => ({ ...localLibrary(), revision: library.revision + 1, logbook: { ...library.logbook!, name } });
const switched = (): Snapshot => ({ ...renamed("Travel"), revision: 3 * 4_294_967_296, logbook: travel });

async function renderSection(answer: (request: Record<string, unknown>) => Promise<unknown>, native = true) {
  const bridge = fakeBridge();
  bridge.answers.set("local_logbooks", (args) => answer(args!.request as Record<string, unknown>));
  await loadWrapper(bridge, native);
  const { LogbookSection } = await import("./LogbookSection");
  const api = await import("./api");
  const props = { onBusy: vi.fn(), onDirty: vi.fn(), onSaved: vi.fn(), onLocalLogbook: vi.fn() };
  render(<LogbookSection snapshot={library} busy={false} {...props} />);
  return { bridge, props, api };
}

const sentOf = (bridge: FakeBridge, kind: string) =>
  bridge.sent.find((call) => (call.args!.request as { kind: string }).kind === kind)?.args;

const listAnswer = (request: Record<string, unknown>) =>
  request.kind === "list" ? Promise.resolve([library.logbook, travel]) : Promise.reject("unexpected");

describe("the logbooks section", () => {
  it("lists the logbooks, marks the open one and switches to another with the shown revision", async () => {
    const { bridge, props, api } = await renderSection((request) => (request.kind === "switch" ? Promise.resolve(switched()) : listAnswer(request)));
    const list = await screen.findByRole("list", { name: "Logbooks on this computer" });
    await waitFor(() => expect(within(list).getAllByRole("listitem")).toHaveLength(2));
    expect(within(list).getAllByRole("listitem").map((item) => item.textContent)).toEqual(["My logbookOpen now", "TravelOpen Travel →"]);
    fireEvent.click(within(list).getByRole("button", { name: "Open Travel →" }));
    await waitFor(() => expect(props.onLocalLogbook).toHaveBeenCalledWith(switched()));
    expect(sentOf(bridge, "switch")).toEqual({ request: { kind: "switch", id: travel.id, revision: library.revision } });
    expect(props.onBusy.mock.calls).toEqual([[true], [false]]);
    // another logbook's revision is now the one cloud work is scoped to
    expect(api.heldRevision()).toBe(switched().revision);
  });

  it("renames the open logbook as a write: the snapshot is adopted and the held revision stays", async () => {
    const { bridge, props, api } = await renderSection((request) =>
      request.kind === "rename" ? Promise.resolve(renamed(request.name as string)) : listAnswer(request));
    const field = screen.getByLabelText("Name of this logbook") as HTMLInputElement;
    expect(field.value).toBe("My logbook");
    const rename = screen.getByRole("button", { name: "Rename" }) as HTMLButtonElement;
    expect(rename.disabled).toBe(true);
    fireEvent.change(field, { target: { value: "Home waters" } });
    expect(props.onDirty).toHaveBeenLastCalledWith(true);
    fireEvent.click(rename);
    await waitFor(() => expect(props.onSaved).toHaveBeenCalledWith(renamed("Home waters")));
    expect(sentOf(bridge, "rename")).toEqual({ request: { kind: "rename", id: library.logbook!.id, name: "Home waters", revision: library.revision } });
    expect(api.heldRevision()).toBeNull();
  });

  it("counts typed text as unsaved until it is saved or typed away", async () => {
    const { props } = await renderSection(listAnswer);
    const field = screen.getByLabelText("New logbook name");
    expect(props.onDirty).toHaveBeenLastCalledWith(false);
    fireEvent.change(field, { target: { value: "Red Sea" } });
    expect(props.onDirty).toHaveBeenLastCalledWith(true);
    fireEvent.change(field, { target: { value: "" } });
    expect(props.onDirty).toHaveBeenLastCalledWith(false);
  });

  it("refuses a snapshot that fails the check and hands nothing to the frame", async () => {
    const { props } = await renderSection((request) =>
      request.kind === "create" ? Promise.resolve({ ...switched(), revision: 2 ** 53 }) : listAnswer(request));
    fireEvent.change(screen.getByLabelText("New logbook name"), { target: { value: "Red Sea" } });
    fireEvent.click(screen.getByRole("button", { name: "Create logbook" }));
    expect((await screen.findByRole("alert")).textContent).toBe("The local library format is invalid. Your stored data has not been changed.");
    expect(props.onLocalLogbook).not.toHaveBeenCalled();
    expect((screen.getByLabelText("New logbook name") as HTMLInputElement).value).toBe("Red Sea");
  });

  it("outside the desktop shell lists nothing and cannot create", async () => {
    const { bridge } = await renderSection(listAnswer, false);
    expect((screen.getByRole("button", { name: "Create logbook" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryAllByRole("listitem")).toEqual([]);
    expect(bridge.sent).toEqual([]);
  });
});
