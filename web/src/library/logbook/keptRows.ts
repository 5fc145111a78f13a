// The rows a list last showed, kept while a search matches nothing.

import { useRef } from "react";

/**
 * The list itself while it holds something, else the last list that did (the first one given, before any did).
 * A table drawn from it stays in the document, hidden, while nothing matches: the key that brings rows back
 * then updates that table instead of building a hundred rows anew, and the key that empties the list only hides it.
 */
export function useKeptWhileEmpty<T>(list: readonly T[]): readonly T[] {
  const kept = useRef(list);
  if (list.length > 0) kept.current = list;
  return kept.current;
}
