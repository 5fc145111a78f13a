// The photo of a record form: the photo kept in the record, a button to choose a file, prepared by the
// photo routine, and one to remove it. A file that cannot be prepared leaves the photo as it was.

import { useRef, useState } from "react";
import { failureText } from "../errors";
import { acceptedPhotoTypes, preparePhoto } from "./photo";

export interface PhotoFieldProps {
  value: string | null;
  onChange(value: string | null): void;
  addLabel: string;
  replaceLabel: string;
  removeLabel: string;
  alt: string;
  /** What shows where there is no photo. */
  empty?: React.ReactNode;
  hint?: string;
}

export function PhotoField({ value, onChange, addLabel, replaceLabel, removeLabel, alt, empty, hint }: PhotoFieldProps) {
  const input = useRef<HTMLInputElement>(null);
  const [error, setError] = useState("");
  const [preparing, setPreparing] = useState(false);

  async function chosen(file: File | undefined) {
    if (!file) return;
    setError("");
    setPreparing(true);
    try {
      onChange(await preparePhoto(file));
    } catch (reason) {
      setError(failureText(reason));
    } finally {
      setPreparing(false);
      if (input.current) input.current.value = "";
    }
  }

  return (
    <div className="record-photo-field">
      {value ? <img src={value} alt={alt} /> : empty}
      <div className="row">
        <button type="button" disabled={preparing} onClick={() => input.current?.click()}>
          {value ? replaceLabel : addLabel}
        </button>
        {value && (
          <button type="button" onClick={() => onChange(null)}>
            {removeLabel}
          </button>
        )}
      </div>
      {hint && <small>{hint}</small>}
      <input ref={input} type="file" hidden accept={acceptedPhotoTypes.join(",")}
        onChange={(event) => void chosen(event.target.files?.[0])} />
      {error && <p className="error" role="alert">{error}</p>}
    </div>
  );
}
