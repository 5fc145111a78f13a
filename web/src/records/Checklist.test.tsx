// A long check list shows its first page and more on request; what is not shown, by the search or the page,
// stays chosen, and a new search starts from the first page again.

import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { Checklist, checklistPage } from "./Checklist";

const entries = Array.from({ length: 250 }, (_, n) => ({ id: `d${n}`, name: n % 2 ? `Reef ${n}` : `Wall ${n}` }));

function List({ initial }: { initial: string[] }) {
  const [search, setSearch] = useState("");
  const [chosen, setChosen] = useState(initial);
  const shown = entries.filter((entry) => entry.name.toLowerCase().includes(search.toLowerCase()));
  return (
    <>
      <Checklist search={search} onSearch={setSearch} placeholder="Find a dive…" shown={shown} chosen={chosen}
        onChosen={setChosen} line={(entry) => entry.name} none="No matching dives." />
      <output>{chosen.join(",")}</output>
    </>
  );
}

const boxes = () => screen.getAllByRole<HTMLInputElement>("checkbox");

describe("a long check list", () => {
  it("pages its entries in order and keeps every choice", () => {
    render(<List initial={["d0", "d249"]} />);
    expect(boxes().length).toBe(checklistPage);
    expect(screen.getByText("Showing 100 of 250")).toBeTruthy();
    expect(boxes()[0]!.checked).toBe(true);
    fireEvent.click(boxes()[1]!);
    expect(screen.getByRole("status").textContent).toBe("d0,d249,d1");

    fireEvent.click(screen.getByRole("button", { name: "Show more" }));
    expect(boxes().length).toBe(200);
    fireEvent.click(screen.getByRole("button", { name: "Show more" }));
    expect(boxes().length).toBe(250);
    expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
    expect(boxes()[249]!.checked).toBe(true);
    expect(screen.getAllByText(/^(Reef|Wall) /).map((line) => line.textContent)).toEqual(entries.map((entry) => entry.name));

    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "reef" } });
    expect(boxes().length).toBe(checklistPage);
    expect(screen.getByText("Showing 100 of 125")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("d0,d249,d1");
  });
});
