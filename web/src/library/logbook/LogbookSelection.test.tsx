// The logbook's selection of dives, which the desktop app offers: checked rows are counted and handed on, and a
// new search clears them.
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { localLibrary } from "../fixtures/library";
import { dives, Screen } from "../fixtures/logbookScreen";

vi.mock("../../invoke", async (original) => ({
  ...(await original<typeof import("../../invoke")>()),
  native: true,
  invoke: vi.fn(async () => null),
}));

describe("logbook selection", () => {
  it("counts the dives checked one by one, and a new search clears them", () => {
    const edit = vi.fn();
    const records = dives(3);
    render(<Screen snapshot={{ ...localLibrary(), drafts: [], records }} onBatchEdit={edit} />);
    fireEvent.click(screen.getByRole("button", { name: "Select dives" }));
    for (const title of ["Dive at reef 1", "Dive at reef 3", "Dive at reef 2"]) fireEvent.click(screen.getByRole("checkbox", { name: `Select ${title}` }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Select Dive at reef 3" }));
    expect(screen.getByText("2 selected")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Edit selected dives" }));
    expect(edit).toHaveBeenCalledWith([records[0]!.id, records[1]!.id]);
    fireEvent.change(screen.getByRole("searchbox", { name: "Search dives" }), { target: { value: "reef 2" } });
    expect(screen.getByText("0 selected")).toBeTruthy();
    expect((screen.getByRole("checkbox", { name: "Select Dive at reef 2" }) as HTMLInputElement).checked).toBe(false);
  });
});
