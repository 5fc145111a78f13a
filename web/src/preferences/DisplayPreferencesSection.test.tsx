// Tests of the You screen's display preferences section: labels, immediate saving, failures.
// Storage failures are simulated on Storage.prototype, as a full or blocked store would behave.

import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { freshPreferences } from "./fresh.testing";

async function renderSection(stored?: string) {
  const preferences = await freshPreferences(stored);
  const { DisplayPreferencesSection } = await import("./DisplayPreferencesSection");
  render(<DisplayPreferencesSection />);
  return preferences;
}

const select = (name: string) => screen.getByLabelText(name) as HTMLSelectElement;

describe("the display preferences section", () => {
  it("offers the three choices with their fixed labels", async () => {
    await renderSection();
    expect(screen.getByRole("heading").textContent).toBe("Display preferences");
    expect(screen.getByText("Choose the theme, date format and measurements for this computer.")).toBeTruthy();
    const options = (name: string) => [...select(name).options].map((o) => o.textContent);
    expect(options("Theme")).toEqual(["Light", "Dark"]);
    expect(options("Date format")).toEqual(["DD/MM/YYYY", "MM/DD/YYYY", "YYYY-MM-DD"]);
    expect(options("Measurements")).toEqual(["Metric (m, °C, bar)", "Imperial (ft, °F, psi)"]);
    expect(screen.getByText(/^Example:/).textContent).toBe("Example: 24/09/2026");
  });

  it("saves each change at once and shows the new example date straight away", async () => {
    const { current } = await renderSection();
    fireEvent.change(select("Date format"), { target: { value: "MM/DD/YYYY" } });
    expect(screen.getByText(/^Example:/).textContent).toBe("Example: 09/24/2026");
    expect(screen.getByRole("status").textContent).toBe("Preferences saved.");
    fireEvent.change(select("Theme"), { target: { value: "dark" } });
    expect(current()).toEqual({ theme: "dark", dateFormat: "MM/DD/YYYY", measurements: "metric" });
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });

  it("shows the failure, clears the success text and keeps the old value in view", async () => {
    await renderSection();
    fireEvent.change(select("Measurements"), { target: { value: "imperial" } });
    expect(screen.getByRole("status")).toBeTruthy();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    act(() => {
      fireEvent.change(select("Theme"), { target: { value: "dark" } });
    });
    expect(screen.getByRole("alert").textContent).toBe("These settings could not be saved. Please try again.");
    expect(screen.queryByRole("status")).toBeNull();
    expect(select("Theme").value).toBe("light");
  });
});
