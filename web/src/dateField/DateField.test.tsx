// Tests of the date field and its calendar as a diver uses them, inside a form owned by a test component.
// The owner records every value passed on; an empty record means nothing was passed on.

import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { StrictMode, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { freshPreferences } from "../preferences/fresh.testing";
import type { DateFormat } from "../preferences/preferences";
import type { DateFieldProps } from "./DateField";

type Settings = Partial<Omit<DateFieldProps, "label" | "onChange">> & { format?: DateFormat };

async function renderField({ format = "DD/MM/YYYY", value = "", ...settings }: Settings = {}) {
  const preferences = await freshPreferences(JSON.stringify({ dateFormat: format }));
  const { DateField } = await import("./DateField");
  const changes: string[] = [];
  function Owner(props: Omit<Settings, "format" | "value">) {
    const [current, setCurrent] = useState(value);
    const onChange = (next: string) => {
      changes.push(next);
      setCurrent(next);
    };
    return (
      <form>
        <DateField label="Dive date" value={current} onChange={onChange} {...props} />
      </form>
    );
  }
  const view = render(<Owner {...settings} />);
  const input = screen.getByLabelText("Dive date") as HTMLInputElement;
  return { preferences, changes, input, rerender: (props: Settings) => view.rerender(<Owner {...props} />) };
}

const typeText = (input: HTMLInputElement, text: string) => fireEvent.change(input, { target: { value: text } });
const openCalendar = () => fireEvent.click(screen.getByRole("button", { name: "Choose Dive date" }));
const dayButtons = () => within(screen.getByRole("group", { name: "Choose a day" })).getAllByRole("button");

describe("typing a date", () => {
  it("passes nothing on for a day the month lacks, and names the format on leaving", async () => {
    const { input, changes } = await renderField();
    typeText(input, "31/04/2026");
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.blur(input);
    const message = "Enter a valid date as DD/MM/YYYY, or use the calendar.";
    expect(screen.getByRole("alert").textContent).toBe(message);
    expect(input.validationMessage).toBe(message);
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(input.getAttribute("aria-describedby")).toBe(screen.getByRole("alert").id);
    expect(changes).toEqual([]);
  });

  it.each<[DateFormat, string, string[]]>([
    ["MM/DD/YYYY", "02/29/2028", ["2028-02-29"]],
    ["MM/DD/YYYY", "02/29/2027", []],
    ["DD/MM/YYYY", "1/2/2026", []],
    ["YYYY-MM-DD", "0100-01-01", ["0100-01-01"]],
    ["YYYY-MM-DD", "0099-01-01", []],
  ])("in %s, %s passes on %j", async (format, text, passed) => {
    const { input, changes } = await renderField({ format });
    typeText(input, text);
    expect(changes).toEqual(passed);
    expect(input.validity.valid).toBe(passed.length > 0);
  });

  it("refuses a date before the earliest one, with the earliest date in the display format", async () => {
    const { input, changes } = await renderField({ earliest: "2026-05-01" });
    typeText(input, "30/04/2026");
    fireEvent.blur(input);
    expect(screen.getByRole("alert").textContent).toBe("Choose 01/05/2026 or later.");
    expect(changes).toEqual([]);
    typeText(input, "01/05/2026");
    expect(changes).toEqual(["2026-05-01"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("passes on the empty value when an optional field is emptied", async () => {
    const { input, changes } = await renderField({ value: "2026-05-03" });
    expect(input.value).toBe("03/05/2026");
    typeText(input, "");
    fireEvent.blur(input);
    expect(changes).toEqual([""]);
    expect(input.form?.checkValidity()).toBe(true);
  });

  it("does not count passing through the field as a change", async () => {
    const { input, changes } = await renderField({ value: "2026-05-03" });
    fireEvent.focus(input);
    fireEvent.blur(input);
    typeText(input, "03/05/202");
    typeText(input, "03/05/2026");
    expect(changes).toEqual([]);
  });

  it("keeps an emptied required field invalid for its form", async () => {
    const { input, changes } = await renderField({ value: "2026-05-03", required: true });
    typeText(input, "");
    expect(changes).toEqual([]);
    expect(input.form?.checkValidity()).toBe(false);
  });

  it("rewrites its text when the date format changes while it is shown", async () => {
    const { input, preferences } = await renderField({ value: "2026-09-24" });
    expect([input.value, input.placeholder]).toEqual(["24/09/2026", "DD/MM/YYYY"]);
    act(() => preferences.save({ ...preferences.current(), dateFormat: "MM/DD/YYYY" }));
    expect([input.value, input.placeholder]).toEqual(["09/24/2026", "MM/DD/YYYY"]);
  });
});

describe("the calendar", () => {
  it("opens at the end of the page, on the value's month, with the value pressed", async () => {
    await renderField({ value: "2026-09-24" });
    openCalendar();
    const dialog = screen.getByRole("dialog");
    expect(document.body.lastElementChild).toBe(dialog);
    expect(within(dialog).getByRole("heading").textContent).toBe("Dive date");
    expect((within(dialog).getByLabelText("Month") as HTMLSelectElement).value).toBe("9");
    expect((within(dialog).getByLabelText("Year") as HTMLInputElement).value).toBe("2026");
    const pressed = dayButtons().filter((b) => b.getAttribute("aria-pressed") === "true");
    expect(pressed.map((b) => b.getAttribute("aria-label"))).toEqual(["24/09/2026"]);
    expect([...dialog.querySelectorAll(".date-calendar-weekday")].map((h) => h.textContent)).toEqual([
      "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun",
    ]);
  });

  it("passes on the chosen day, writes it into the field and closes", async () => {
    const { input, changes } = await renderField({ value: "2026-09-24" });
    openCalendar();
    fireEvent.click(screen.getByRole("button", { name: "15/09/2026" }));
    expect(changes).toEqual(["2026-09-15"]);
    expect(input.value).toBe("15/09/2026");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Choose Dive date" }));
  });

  it("disables every day before the earliest date", async () => {
    await renderField({ earliest: "2026-05-01" });
    openCalendar();
    expect(dayButtons().some((b) => (b as HTMLButtonElement).disabled)).toBe(false); // opens on May 2026
    fireEvent.click(screen.getByRole("button", { name: "Previous month" }));
    expect(dayButtons().every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    expect(dayButtons().at(-1)?.getAttribute("aria-label")).toBe("30/04/2026");
  });

  it("takes a new year only when it is a whole year from 100 to 9999", async () => {
    await renderField({ value: "2026-02-10" });
    openCalendar();
    const year = screen.getByLabelText("Year");
    fireEvent.change(year, { target: { value: "99" } });
    expect(dayButtons()[0]?.getAttribute("aria-label")).toBe("01/02/2026");
    fireEvent.change(year, { target: { value: "2028" } });
    expect(dayButtons()).toHaveLength(29);
  });

  it("cannot go back before January of year 100", async () => {
    await renderField({ value: "0100-02-01", format: "YYYY-MM-DD" });
    openCalendar();
    const back = screen.getByRole("button", { name: "Previous month" }) as HTMLButtonElement;
    expect(back.disabled).toBe(false);
    fireEvent.click(back);
    expect(back.disabled).toBe(true);
    expect(dayButtons()[0]?.getAttribute("aria-label")).toBe("0100-01-01");
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" })],
    ["×", () => fireEvent.click(screen.getByRole("button", { name: "Close calendar" }))],
    ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
  ])("%s closes it without a change", async (_how, close) => {
    const { input, changes } = await renderField({ value: "2026-09-24" });
    openCalendar();
    fireEvent.click(screen.getByRole("button", { name: "Next month" }));
    close();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect([changes, input.value]).toEqual([[], "24/09/2026"]);
  });

  it("opens as a modal dialog once, even when its opening runs twice (development's strict mode)", async () => {
    await freshPreferences();
    const { DateField } = await import("./DateField");
    // A page that offers modal dialogs refuses to open one that is already open.
    const showModal = vi.fn(function (this: HTMLDialogElement) {
      if (this.open) throw new DOMException("The dialog is already open.", "InvalidStateError");
      this.setAttribute("open", "");
    });
    Object.defineProperty(HTMLElement.prototype, "showModal", { value: showModal, configurable: true });
    try {
      render(
        <StrictMode>
          <DateField label="Dive date" value="2026-09-24" onChange={() => {}} />
        </StrictMode>,
      );
      openCalendar();
      expect((screen.getByRole("dialog") as HTMLDialogElement).open).toBe(true);
      expect(showModal).toHaveBeenCalledTimes(1);
    } finally {
      delete (HTMLElement.prototype as { showModal?: unknown }).showModal;
    }
  });

  it("keeps Escape to itself, so the form around the field stays open", async () => {
    await freshPreferences();
    const { DateField } = await import("./DateField");
    const ownerKeys: string[] = [];
    render(
      <div onKeyDown={(e) => ownerKeys.push(e.key)}>
        <DateField label="Dive date" value="2026-09-24" onChange={() => {}} />
      </div>,
    );
    openCalendar();
    fireEvent.keyDown(screen.getByRole("button", { name: "Next month" }), { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(ownerKeys).toEqual([]);
  });

  it("closes when the field is disabled", async () => {
    const { rerender } = await renderField({ value: "2026-09-24" });
    openCalendar();
    rerender({ disabled: true });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect((screen.getByLabelText("Dive date") as HTMLInputElement).disabled).toBe(true);
  });
});
