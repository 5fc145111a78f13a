// A date typed in the diver's date format, with a calendar beside it; the owner receives "YYYY-MM-DD" or "".
// Its text follows the value and the format; a text that is not an allowed date is passed on as nothing.

import { useId, useLayoutEffect, useRef, useState } from "react";
import { usePreferences } from "../preferences/usePreferences";
import { CalendarDialog } from "./CalendarDialog";
import { displayText, judgeText } from "./dateText";

export interface DateFieldProps {
  label: string;
  value: string;
  onChange(value: string): void;
  disabled?: boolean;
  earliest?: string;
  required?: boolean;
}

export function DateField({ label, value, onChange, disabled = false, earliest, required = false }: DateFieldProps) {
  const format = usePreferences().dateFormat;
  const errorId = useId();
  const input = useRef<HTMLInputElement>(null);
  const calendarButton = useRef<HTMLButtonElement>(null);
  const [text, setText] = useState(() => displayText(value, format));
  const [error, setError] = useState("");
  const [open, setOpen] = useState(false);
  const [followed, setFollowed] = useState({ value, format });

  // The text follows the value and the format (a new format rewrites it), and any error goes.
  if (followed.value !== value || followed.format !== format) {
    setFollowed({ value, format });
    setText(displayText(value, format));
    setError("");
  }
  if (disabled && open) setOpen(false);

  const rules = { format, earliest, required };
  const verdict = judgeText(text, rules);

  useLayoutEffect(() => {
    input.current?.setCustomValidity(verdict.validity);
  }, [verdict.validity]);

  // Only a different value is passed on, so that passing through the field does not count as an edit.
  function passOn(next: string | undefined) {
    if (next !== undefined && next !== value) onChange(next);
  }

  function type(next: string) {
    setText(next);
    const typed = judgeText(next, rules);
    if (typed.value === undefined) return; // no error yet: the diver may still be typing
    setError("");
    passOn(typed.value);
  }

  function leave() {
    const left = judgeText(text, rules);
    setError(left.error);
    passOn(left.value);
  }

  function choose(date: string) {
    passOn(date);
    setText(displayText(date, format));
    setError("");
    close();
  }

  function close() {
    setOpen(false);
    calendarButton.current?.focus();
  }

  return (
    <div className="date-field">
      <label className="field-label">
        <span>{label}</span>
        <input
          ref={input}
          type="text"
          inputMode="numeric"
          autoComplete="off"
          placeholder={format}
          value={text}
          disabled={disabled}
          aria-required={required || undefined}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? errorId : undefined}
          onChange={(e) => type(e.target.value)}
          onBlur={leave}
        />
      </label>
      <button
        ref={calendarButton}
        type="button"
        className="date-field-button"
        aria-label={`Choose ${label}`}
        disabled={disabled}
        onClick={() => setOpen(true)}
      >
        Calendar
      </button>
      {error && (
        <p className="date-field-error" id={errorId} role="alert">
          {error}
        </p>
      )}
      {open && <CalendarDialog label={label} value={value} earliest={earliest} format={format} onChoose={choose} onClose={close} />}
    </div>
  );
}
