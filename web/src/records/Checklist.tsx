// A searchable list of check boxes over records (dives of an item or a trip, items of a dive). What the
// search hides stays chosen; the owner keeps the chosen ids and says what shows when nothing matches.

import type { ReactNode } from "react";

export interface ChecklistProps<T extends { id: string }> {
  search: string;
  onSearch(search: string): void;
  placeholder: string;
  /** The entries the search and any other filter keep, in the order shown. */
  shown: readonly T[];
  chosen: readonly string[];
  onChosen(ids: string[]): void;
  line(entry: T): ReactNode;
  /** What shows in place of the list when it is empty. */
  none: string;
  children?: ReactNode;
}

/** The ids with one id added or taken out, keeping the order of the others. */
export const toggled = (ids: readonly string[], id: string, on: boolean): string[] =>
  on ? (ids.includes(id) ? [...ids] : [...ids, id]) : ids.filter((entry) => entry !== id);

export function Checklist<T extends { id: string }>(props: ChecklistProps<T>) {
  return (
    <div className="records-checklist">
      <input type="search" aria-label={props.placeholder} value={props.search} placeholder={props.placeholder}
        onChange={(event) => props.onSearch(event.target.value)} />
      {props.children}
      {props.shown.length === 0 ? (
        <p className="muted">{props.none}</p>
      ) : (
        <ul>
          {props.shown.map((entry) => (
            <li key={entry.id}>
              <label>
                <input type="checkbox" checked={props.chosen.includes(entry.id)}
                  onChange={(event) => props.onChosen(toggled(props.chosen, entry.id, event.target.checked))} />
                {props.line(entry)}
              </label>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
