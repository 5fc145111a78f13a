// The modal calendar beside a date field: month navigation and one button per day.
// Rendered at the end of the page's body; Escape, "×" and "Cancel" close it without a change.

import { useEffect, useId, useRef, useState, type KeyboardEvent, type SyntheticEvent } from "react";
import { createPortal } from "react-dom";
import { localDate, writeDate } from "../preferences/dates";
import type { DateFormat } from "../preferences/preferences";
import {
  canGoBack, canGoForward, initialMonth, monthGrid, monthNames, nextMonth, previousMonth, readYear, weekdayNames, type Month,
} from "./calendarMonth";
import { firstYear, lastYear } from "./dateText";

export interface CalendarDialogProps {
  label: string;
  value: string;
  earliest?: string | undefined;
  format: DateFormat;
  onChoose(date: string): void;
  onClose(): void;
}

export function CalendarDialog({ label, value, earliest, format, onChoose, onClose }: CalendarDialogProps) {
  const titleId = useId();
  const dialog = useRef<HTMLDialogElement>(null);
  const [shown, setShown] = useState<Month>(() => initialMonth(value, earliest, localDate()));
  const [yearText, setYearText] = useState(String(shown.year));

  useEffect(() => {
    const element = dialog.current;
    // Opening twice (strict mode runs this effect twice) would make the page refuse the second showModal.
    if (!element || element.open) return;
    // Not every page offers modal dialogs; an open dialog element still shows and works.
    if (typeof element.showModal === "function") element.showModal();
    else element.setAttribute("open", "");
  }, []);

  function show(month: Month) {
    setShown(month);
    setYearText(String(month.year));
  }

  function changeYear(text: string) {
    setYearText(text);
    const year = readYear(text);
    if (year !== null) setShown((month) => ({ ...month, year }));
  }

  function onKeyDown(event: KeyboardEvent) {
    if (event.key !== "Escape") return;
    // Escape closes the calendar alone: events from the portal still reach the field's owners, and a form
    // that closes on Escape would otherwise close with it and lose what the diver typed.
    event.preventDefault();
    event.stopPropagation();
    onClose();
  }

  function onCancel(event: SyntheticEvent) {
    event.preventDefault(); // the dialog closes through its owner, not by itself
    onClose();
  }

  const { blanks, days } = monthGrid(shown);

  return createPortal(
    <dialog ref={dialog} className="date-calendar" aria-labelledby={titleId} onKeyDown={onKeyDown} onCancel={onCancel}>
      <div className="date-calendar-head">
        <h2 id={titleId}>{label}</h2>
        <button type="button" className="date-calendar-close" aria-label="Close calendar" onClick={onClose}>
          ×
        </button>
      </div>
      <div className="date-calendar-bar">
        <button type="button" aria-label="Previous month" disabled={!canGoBack(shown)} onClick={() => show(previousMonth(shown))}>
          ‹
        </button>
        <select aria-label="Month" value={shown.month} onChange={(e) => show({ ...shown, month: Number(e.target.value) })}>
          {monthNames.map((name, index) => (
            <option key={name} value={index + 1}>
              {name}
            </option>
          ))}
        </select>
        <input
          type="number"
          aria-label="Year"
          min={firstYear}
          max={lastYear}
          step={1}
          value={yearText}
          onChange={(e) => changeYear(e.target.value)}
        />
        <button type="button" aria-label="Next month" disabled={!canGoForward(shown)} onClick={() => show(nextMonth(shown))}>
          ›
        </button>
      </div>
      <div className="date-calendar-days" role="group" aria-label="Choose a day">
        {weekdayNames.map((name) => (
          <span key={name} className="date-calendar-weekday">
            {name}
          </span>
        ))}
        {Array.from({ length: blanks }, (_, i) => (
          <span key={`blank-${i}`} aria-hidden="true" />
        ))}
        {days.map((day) => (
          <button
            key={day}
            type="button"
            className="date-calendar-day"
            aria-label={writeDate(day, format)}
            aria-pressed={day === value}
            disabled={Boolean(earliest) && day < (earliest ?? "")}
            onClick={() => onChoose(day)}
          >
            {Number(day.slice(8))}
          </button>
        ))}
      </div>
      <div className="date-calendar-actions">
        <button type="button" onClick={onClose}>
          Cancel
        </button>
      </div>
    </dialog>,
    document.body,
  );
}
