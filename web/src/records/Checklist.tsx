// A searchable list of check boxes over records (dives of an item or a trip, items of a dive). What the
// search hides stays chosen; the owner keeps the chosen ids and says what shows when nothing matches. A long
// list shows its first entries and more on request, so that a form over thousands of dives opens at once; what
// is not shown yet stays chosen as well.

import { type ReactNode, useState } from "react";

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

/** How many entries a list shows at first, and how many more each request adds. */
export const checklistPage = 100;

/** The ids with one id added or taken out, keeping the order of the others. */
export const toggled = (ids: readonly string[], id: string, on: boolean): string[] =>
  on ? (ids.includes(id) ? [...ids] : [...ids, id]) : ids.filter((entry) => entry !== id);

export function Checklist<T extends { id: string }>(props: ChecklistProps<T>) {
  // A new search starts again from the first page.
  const [page, setPage] = useState({ search: props.search, limit: checklistPage });
  const limit = page.search === props.search ? page.limit : checklistPage;
  const chosen = new Set(props.chosen);
  const listed = props.shown.length > limit ? props.shown.slice(0, limit) : props.shown;
  return (
    <div className="records-checklist">
      <input type="search" aria-label={props.placeholder} value={props.search} placeholder={props.placeholder}
        onChange={(event) => props.onSearch(event.target.value)} />
      {props.children}
      {props.shown.length === 0 ? (
        <p className="muted">{props.none}</p>
      ) : (
        <ul>
          {listed.map((entry) => (
            <li key={entry.id}>
              <label>
                <input type="checkbox" checked={chosen.has(entry.id)}
                  onChange={(event) => props.onChosen(toggled(props.chosen, entry.id, event.target.checked))} />
                {props.line(entry)}
              </label>
            </li>
          ))}
        </ul>
      )}
      {listed.length < props.shown.length && (
        <div>
          <p className="muted">Showing {listed.length} of {props.shown.length.toLocaleString()}</p>
          <button type="button" onClick={() => setPage({ search: props.search, limit: limit + checklistPage })}>Show more</button>
        </div>
      )}
    </div>
  );
}
