// The app frame over a fake bridge: start, the header and footer inside and outside the desktop shell,
// a failed load, navigation while busy or dirty, the close guard, a logbook change from You, and the way
// between a synced trip's site page and its local trip's form.

import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { boundLibrary, localLibrary, uuid } from "../library/fixtures/library";
import { fileDive, shaC } from "../library/model/fixtures/dives";
import type { Snapshot } from "../library/snapshot";
import { type FakeBridge, fakeBridge, loadWrapper } from "../testing/fakeBridge";

/** The frame rendered over the bridge, marked as inside the desktop shell or not. */
async function start(bridge: FakeBridge, native = true) {
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  await loadWrapper(bridge, native);
  const { App } = await import("../App");
  render(<App />);
}

/** A bridge whose library loads; `local_logbooks` answers by the request's kind. */
function libraryBridge(library: Snapshot = localLibrary(), logbooks: Record<string, (request: Record<string, unknown>) => Promise<unknown>> = {}) {
  const bridge = fakeBridge();
  bridge.answers.set("load_library", async () => structuredClone(library));
  bridge.answers.set("local_logbooks", (args) => {
    const request = args!.request as Record<string, unknown>;
    const answer = logbooks[request.kind as string];
    return answer ? answer(request) : Promise.resolve([library.logbook]);
  });
  return bridge;
}

const header = () => screen.getByRole("banner");
const navButtons = () => within(screen.getByRole("navigation", { name: "Main navigation" })).getAllByRole<HTMLButtonElement>("button");
const logbookButton = () => header().querySelector<HTMLButtonElement>(".header-logbook");
const importButton = () => screen.getByRole("button", { name: "Import dives" }) as HTMLButtonElement;
const shown = async (title: string) => screen.findByRole("heading", { level: 1, name: title });

describe("the frame inside the desktop shell", () => {
  it("starts on the journal with the header, the logbook button and the footer of this app", async () => {
    await start(libraryBridge());
    await shown("Journal");
    expect(navButtons().map((button) => button.textContent)).toEqual(["Journal", "Trips", "Logbook", "Statistics", "Critters", "Gear", "Stories"]);
    expect(navButtons()[0]!.className).toBe("active");
    expect(logbookButton()!.textContent).toBe("My logbookOn this computer");
    expect(logbookButton()!.title).toBe("Current logbook: My logbook. On this computer. Open You to manage it.");
    expect(importButton().disabled).toBe(false);
    const footer = screen.getByRole("contentinfo");
    await waitFor(() => expect(footer.firstElementChild!.textContent).toBe("Quorvel · 0.1.0"));
    expect(footer.lastElementChild!.textContent).toBe("Private local library · Native desktop");
    const links = within(within(footer).getByRole("navigation", { name: "Legal" })).getAllByRole("link");
    expect(links.map((link) => [link.textContent, link.title])).toEqual([
      ["Privacy", "Privacy (opens in your browser)"], ["Terms", "Terms (opens in your browser)"],
    ]);
    expect(document.querySelector(".browser-notice")).toBeNull();
  });

  it("opens a legal page through the native side, and shows its failure in the banner", async () => {
    const bridge = libraryBridge();
    bridge.answers.set("open_cloud_url", () => Promise.reject("Could not open your browser. Please try again."));
    await start(bridge);
    await shown("Journal");
    fireEvent.click(screen.getByRole("link", { name: "Terms" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Could not open your browser. Please try again.Reload library");
    expect(bridge.sent.find((call) => call.name === "open_cloud_url")!.args).toEqual({ url: "https://quorvel.app/terms" });
  });

  it("offers no reload in the banner while a screen holds unsaved changes", async () => {
    const bridge = libraryBridge();
    bridge.answers.set("open_cloud_url", () => Promise.reject("Could not open your browser. Please try again."));
    await start(bridge);
    await shown("Journal");
    await typeName("Red Sea");
    fireEvent.click(screen.getByRole("link", { name: "Privacy" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Could not open your browser. Please try again.");
    expect(within(screen.getByRole("alert")).queryByRole("button")).toBeNull();
  });

  it("names the logbook above the import screens, with a way to change it", async () => {
    await start(libraryBridge());
    await shown("Journal");
    fireEvent.click(importButton());
    await shown("Import dives");
    const bar = document.querySelector(".import-target")!;
    expect(bar.textContent).toBe("Import into: My logbookChange logbook →");
    expect(importButton().getAttribute("aria-current")).toBe("page");
    fireEvent.click(within(bar as HTMLElement).getByRole("button"));
    await screen.findByRole("heading", { name: "Logbooks" });
  });
});

describe("a library that cannot be loaded", () => {
  it("shows the banner, the box and \"Reload library\", which loads again", async () => {
    const bridge = libraryBridge();
    bridge.answers.set("load_library", () => Promise.reject("disk I/O error"));
    await start(bridge);
    const alert = await screen.findByRole("alert");
    expect(alert.firstChild!.textContent).toBe("Could not open your local library: disk I/O error");
    expect(screen.getByText("Your library couldn’t be opened.")).toBeTruthy();
    expect(screen.getByText("Reload the library above to try again. Your stored data has not been changed.")).toBeTruthy();
    expect(logbookButton()).toBeNull();
    expect(importButton().disabled).toBe(true);
    bridge.answers.set("load_library", async () => localLibrary());
    fireEvent.click(within(alert).getByRole("button", { name: "Reload library" }));
    await shown("Journal");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("the frame outside the desktop shell", () => {
  it("shows the browser notice, disables importing, says so in the footer and guards no window", async () => {
    const bridge = fakeBridge();
    await start(bridge, false);
    await shown("Journal");
    expect(document.querySelector(".browser-notice")!.textContent)
      .toBe("Browser preview · Run the native desktop app to import dives and save your library.");
    expect(importButton().disabled).toBe(true);
    const footer = screen.getByRole("contentinfo");
    expect(footer.firstElementChild!.textContent).toBe("Quorvel · Desktop");
    expect(footer.lastElementChild!.textContent).toBe("Private local library · Browser preview");
    expect(logbookButton()!.textContent).toBe("This computer’s logbookOn this computer");
    expect(bridge.currentWindow.onCloseRequested).not.toHaveBeenCalled();
    expect(bridge.sent).toEqual([]);
  });
});

/** Opens You and types a logbook name that is not saved yet. */
async function typeName(name: string) {
  fireEvent.click(screen.getByRole("button", { name: "You" }));
  await screen.findByRole("heading", { name: "Logbooks" });
  fireEvent.change(screen.getByLabelText("New logbook name"), { target: { value: name } });
}

describe("navigation with unsaved changes", () => {
  it("asks first; \"Stay here\" keeps the screen and its text, \"Leave without saving\" goes", async () => {
    await start(libraryBridge());
    await shown("Journal");
    await typeName("Red Sea");
    fireEvent.click(navButtons()[2]!);
    const dialog = await screen.findByRole("dialog", { name: "Unsaved changes" });
    expect(within(dialog).getByText("Leave without saving your changes?")).toBeTruthy();
    fireEvent.click(within(dialog).getByText("Stay here"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect((screen.getByLabelText("New logbook name") as HTMLInputElement).value).toBe("Red Sea");
    fireEvent.click(navButtons()[2]!);
    fireEvent.click(within(await screen.findByRole("dialog")).getByText("Leave without saving"));
    await shown("Your logbook");
    // the changes were left: the next navigation does not ask
    fireEvent.click(navButtons()[0]!);
    await shown("Journal");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("the close guard", () => {
  it("asks while a name is typed: \"Stay here\" keeps it, \"Leave without saving\" destroys the window", async () => {
    const bridge = libraryBridge();
    await start(bridge);
    await shown("Journal");
    await waitFor(() => expect(bridge.currentWindow.onCloseRequested).toHaveBeenCalled());
    await typeName("Red Sea");
    await act(() => bridge.requestClose());
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("You have unsaved changes. Close without saving?")).toBeTruthy();
    fireEvent.keyDown(dialog, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(bridge.destroyed).toBe(false);
    expect((screen.getByLabelText("New logbook name") as HTMLInputElement).value).toBe("Red Sea");
    await act(() => bridge.requestClose());
    fireEvent.click(within(await screen.findByRole("dialog")).getByText("Leave without saving"));
    await waitFor(() => expect(bridge.destroyed).toBe(true));
  });

  it("lets the window close at once with nothing unsaved", async () => {
    const bridge = libraryBridge();
    await start(bridge);
    await shown("Journal");
    await waitFor(() => expect(bridge.currentWindow.onCloseRequested).toHaveBeenCalled());
    expect(await act(() => bridge.requestClose())).toBe(false);
    expect(bridge.destroyed).toBe(true);
  });
});

/** The library after creating "Red Sea": a new logbook with nothing in it yet, at the next epoch. */
const redSea = (): Snapshot => ({
  ...localLibrary(), revision: 2 * 4_294_967_296, records: [], drafts: [], trips: [], tripDrafts: [], gear: [], gearServices: [],
  critters: [], sightings: [], logbook: { userId: "", id: uuid(5), name: "Red Sea", origin: "local", legacySiteId: null },
});

describe("while an operation runs", () => {
  it("navigation does nothing and quitting is refused silently", async () => {
    let finish!: (snapshot: Snapshot) => void;
    const bridge = libraryBridge(localLibrary(), { create: () => new Promise((resolve) => (finish = resolve)) });
    await start(bridge);
    await shown("Journal");
    await typeName("Red Sea");
    fireEvent.click(screen.getByRole("button", { name: "Create logbook" }));
    await waitFor(() => expect(navButtons()[0]!.disabled).toBe(true));
    expect(logbookButton()!.disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Quorvel Journal" }));
    expect(await act(() => bridge.requestClose())).toBe(true);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("heading", { name: "Logbooks" })).toBeTruthy();
    await act(async () => finish(redSea()));
    await waitFor(() => expect(navButtons()[0]!.disabled).toBe(false));
  });
});

describe("the logbooks on You", () => {
  it("creates a logbook under a new id with the shown revision, and the frame changes to it", async () => {
    const library = localLibrary();
    const bridge = libraryBridge(library, { create: async () => redSea(), list: async () => [library.logbook, redSea().logbook] });
    await start(bridge);
    await shown("Journal");
    await typeName("Red Sea");
    fireEvent.click(screen.getByRole("button", { name: "Create logbook" }));
    await waitFor(() => expect(logbookButton()!.textContent).toBe("Red SeaOn this computer"));
    const create = bridge.sent.find((call) => (call.args?.request as { kind?: string })?.kind === "create")!;
    expect(create.args).toEqual({ request: { kind: "create", id: expect.stringMatching(/^[0-9a-f-]{36}$/), name: "Red Sea", revision: library.revision } });
    expect((screen.getByLabelText("New logbook name") as HTMLInputElement).value).toBe("");
    // the typed name is saved: leaving does not ask
    fireEvent.click(navButtons()[0]!);
    await shown("Journal");
  });

  it("shows a native refusal as it comes and changes nothing", async () => {
    const sentence = "Use a logbook name between 1 and 200 characters.";
    await start(libraryBridge(localLibrary(), { create: () => Promise.reject(sentence) }));
    await shown("Journal");
    await typeName("   ");
    fireEvent.click(screen.getByRole("button", { name: "Create logbook" }));
    expect((await screen.findByRole("alert")).textContent).toBe(sentence);
    expect(logbookButton()!.textContent).toBe("My logbookOn this computer");
  });
});

/** Opens the logbook, then the page of its dive titled `title`. */
async function openDivePage(title: string) {
  fireEvent.click(navButtons()[2]!);
  await shown("Your logbook");
  fireEvent.click(within(document.querySelector("table")!).getAllByRole("button", { name: title })[0]!);
  return shown(title);
}

function annotatedLibrary(): Snapshot {
  const library = localLibrary();
  library.records[0]!.sidecar.title = "North wall";
  library.records[0]!.annotations = { tags: ["reef", "night"], buddies: [{ kind: "name", name: "Ana Reyes" }] };
  return library;
}

describe("the dive page's sections", () => {
  it("shows the dive's sighting, linked gear, tags and buddies, and records a sighting from the page", async () => {
    const library = annotatedLibrary();
    const title = library.records[0]!.sidecar.title;
    await start(libraryBridge(library));
    await shown("Journal");
    await openDivePage(title);
    const sightings = document.querySelector<HTMLElement>(".dive-sightings")!;
    expect(within(sightings).getByRole("button", { name: "Turtle" })).toBeTruthy();
    expect(within(sightings).getByText("2 observed")).toBeTruthy();
    const gear = document.querySelector<HTMLElement>(".dive-gear")!;
    expect(within(gear).getByRole("button", { name: "Wing" })).toBeTruthy();
    expect([...document.querySelectorAll(".dive-tags li")].map((tag) => tag.textContent)).toEqual(["reef", "night"]);
    expect([...document.querySelectorAll(".dive-buddies li")].map((buddy) => buddy.textContent)).toEqual(["Ana Reyes"]);
    expect(document.querySelector(".dive-section-not-built")).toBeNull();
    fireEvent.click(within(sightings).getByRole("button", { name: "Record a sighting" }));
    await shown("Record sighting");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await shown(title);
  });

  it("says so when the dive has no tags", async () => {
    const library = localLibrary();
    await start(libraryBridge(library));
    await shown("Journal");
    await openDivePage(library.records[1]!.sidecar.title);
    expect(document.querySelector(".dive-tags")!.textContent).toBe("TagsAdd tagsNo tags yet.");
    expect(document.querySelector(".dive-buddies")!.textContent).toBe("BuddiesAdd buddiesNo buddies recorded.");
  });
});

describe("a screen that is not built yet", () => {
  it("leaves the full-window story editor by \"← Back\" and by Escape, back to the dive page", async () => {
    const library = localLibrary();
    const title = library.records[1]!.sidecar.title;
    const bridge = libraryBridge(library);
    bridge.answers.set("load_working_copies", async () => []);
    await start(bridge);
    await shown("Journal");
    await openDivePage(title);
    const create = () => screen.getAllByRole<HTMLButtonElement>("button", { name: "Create story →" })[0]!;
    await waitFor(() => expect(create().disabled).toBe(false));
    fireEvent.click(create());
    await shown("Story editor");
    expect(document.querySelector(".app-header")).toBeNull();
    expect(screen.queryByRole("contentinfo")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "← Back" }));
    await shown(title);
    expect(document.querySelector(".app-header")).not.toBeNull();
    await waitFor(() => expect(create().disabled).toBe(false));
    fireEvent.click(create());
    await shown("Story editor");
    fireEvent.keyDown(window, { key: "Escape" });
    await shown(title);
    // the dive page still goes back to the list it was opened from
    fireEvent.click(within(screen.getByRole("navigation", { name: "Dive navigation" })).getByRole("button", { name: "Logbook" }));
    await shown("Your logbook");
  });

  it("goes back from a stand-in with the header too, to the screen it was opened from", async () => {
    await start(libraryBridge());
    await shown("Journal");
    fireEvent.click(navButtons()[5]!);
    await shown("Your gear");
    fireEvent.click(navButtons()[6]!);
    await shown("Stories");
    fireEvent.keyDown(window, { key: "Escape" });
    await shown("Your gear");
  });
});

describe("the dive page's neighbours", () => {
  it("with dives numbered 1, 2 and 3, dive 2 has dive 1 before it and dive 3 after it", async () => {
    const pages: { previous: string | null; next: string | null }[] = [];
    vi.doMock("../library/screens", async (original) => ({
      ...(await original<typeof import("../library/screens")>()),
      Logbook: (props: { snapshot: Snapshot; onOpenDive(id: string, ids: string[]): void }) => (
        <button type="button" onClick={() => props.onOpenDive(props.snapshot.records[0]!.id, props.snapshot.records.map((r) => r.id))}>
          open
        </button>
      ),
      DivePage: (props: { previous: string | null; next: string | null }) => (pages.push(props), null),
    }));
    const library = localLibrary();
    const third = fileDive(shaC, { startedAt: "2024-06-09T09:00:00Z" });
    library.records.push(third);
    // by date dive 1 would come last: the numbers decide
    const [two, three, one] = library.records;
    [two!.sidecar.dive.number, three!.sidecar.dive.number, one!.sidecar.dive.number] = [2, 3, 1];
    await start(libraryBridge(library));
    await shown("Journal");
    fireEvent.click(navButtons()[2]!);
    fireEvent.click(await screen.findByRole("button", { name: "open" }));
    await waitFor(() => expect(pages.at(-1)).toMatchObject({ previous: one!.id, next: three!.id }));
    vi.doUnmock("../library/screens");
  });
});

describe("a synced local trip", () => {
  /** A bound library whose trip "Red Sea" has a synced copy on the site. */
  function syncedTripBridge() {
    const bridge = libraryBridge(boundLibrary());
    bridge.answers.set("load_working_copies", async () => [{
      kind: "trip", id: "c0ffee00-0000-4000-8000-000000000001", siteId: "site-1", originKey: "trip:t1", data: { name: "Red Sea" },
      baseData: { name: "Red Sea" }, baseRevision: "r1", coverDataUrl: null, recovery: null, revision: 1,
    }]);
    bridge.answers.set("account_request", async (args) => {
      const kind = (args!.request as { kind: string }).kind;
      return kind === "trip" ? { series: { layout: "expedition" }, entries: [] } : kind === "tripMedia" ? { items: [] } : { series: [] };
    });
    return bridge;
  }
  const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

  it("opens on the site page, leads to its form with its details and back, asking first about unsaved changes", async () => {
    await start(syncedTripBridge());
    await shown("Journal");
    click("Trips");
    await shown("Your trips");
    await waitFor(() => expect(screen.getAllByRole("button", { name: "Open trip →" })).toHaveLength(1));
    click("Open trip →");
    await shown("Trip on your site");
    click("Trip details");
    await shown("Edit trip");
    const name = screen.getByRole("textbox", { name: "Trip name" }) as HTMLInputElement;
    expect(name.value).toBe("Red Sea");
    expect(screen.getByRole("button", { name: "Delete trip…" })).toBeTruthy();
    fireEvent.change(name, { target: { value: "Red Sea north" } });
    click("Publishing page");
    const dialog = await screen.findByRole("dialog");
    expect(dialog.textContent).toContain("Leave without saving your changes?");
    fireEvent.click(within(dialog).getByRole("button", { name: "Stay here" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect((screen.getByRole("textbox", { name: "Trip name" }) as HTMLInputElement).value).toBe("Red Sea north");
    click("Publishing page");
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Leave without saving" }));
    await shown("Trip on your site");
    click("Trip details");
    await shown("Edit trip");
    expect((screen.getByRole("textbox", { name: "Trip name" }) as HTMLInputElement).value).toBe("Red Sea");
  });
});
