// The pieces every record form shows: its heading, the frame's message with the refresh that keeps the
// edits, the Cancel and submit buttons, and labelled fields that mark the page changed as the diver types.

import type { ReactNode } from "react";
import { type Frame, finishingSyncHint, refreshKeepingEdits } from "./formFrame";

export function FormHeading({ eyebrow, title, intro }: { eyebrow: string; title: string; intro: ReactNode }) {
  return (
    <header className="record-form-heading">
      <p className="eyebrow">{eyebrow}</p>
      <h1>{title}</h1>
      <p className="muted">{intro}</p>
    </header>
  );
}

export function FrameMessageView({ frame }: { frame: Frame }) {
  const { message } = frame;
  if (!message) return null;
  return (
    <div className={message.tone} role={message.tone === "error" ? "alert" : "status"}>
      <p>{message.text}</p>
      {message.refresh && (
        <button type="button" onClick={() => void frame.refresh()}>
          {refreshKeepingEdits}
        </button>
      )}
    </div>
  );
}

export function FormButtons({ frame, submit, onCancel }: { frame: Frame; submit: string; onCancel(): void }) {
  return (
    <div className="record-form-buttons">
      {frame.syncing && !frame.saving && <p className="muted">{finishingSyncHint}</p>}
      <div className="row">
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" className="primary" disabled={!frame.canSubmit}>
          {frame.submitText || submit}
        </button>
      </div>
    </div>
  );
}

interface FieldProps {
  label: string;
  value: string;
  onChange(value: string): void;
  maxLength?: number;
  placeholder?: string;
  required?: boolean;
  hint?: string;
}

export function TextField({ label, value, onChange, maxLength, placeholder, required, hint }: FieldProps) {
  return (
    <label className="field-label">
      {label}
      <input value={value} maxLength={maxLength} placeholder={placeholder} required={required}
        onChange={(event) => onChange(event.target.value)} />
      {hint && <small>{hint}</small>}
    </label>
  );
}

export function TextArea({ label, value, onChange, maxLength, placeholder, required }: FieldProps) {
  return (
    <label className="field-label">
      {label}
      <textarea value={value} maxLength={maxLength} placeholder={placeholder} required={required} rows={4}
        onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}

export function Choice<K extends string>({ label, value, options, onChange }:
  { label: string; value: K; options: Readonly<Record<K, string>>; onChange(value: K): void }) {
  return (
    <label className="field-label">
      {label}
      <select value={value} onChange={(event) => onChange(event.target.value as K)}>
        {(Object.keys(options) as K[]).map((key) => (
          <option key={key} value={key}>
            {options[key]}
          </option>
        ))}
      </select>
    </label>
  );
}
