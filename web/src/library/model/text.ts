// Text rules shared with the native side: both trim the Unicode White_Space set and lower-case with the
// full default mapping (final sigma included, no locale), so a tag or buddy name folds the same everywhere.

const edges = /^\p{White_Space}+|\p{White_Space}+$/gu;
const runs = /\p{White_Space}+/gu;

/** Trims Unicode White_Space; unlike String.prototype.trim it keeps U+FEFF and removes U+0085. */
export function trimWhiteSpace(text: string): string {
  return text.replace(edges, "");
}

/** Full default lower-case mapping: toLowerCase is locale-independent and applies the final-sigma rule. */
export function foldCase(text: string): string {
  return text.toLowerCase();
}

/** Trimmed, lower-cased, every run of white space one space: the form names are compared in. */
export function comparableText(text: string): string {
  return foldCase(trimWhiteSpace(text)).replace(runs, " ");
}

/**
 * The first `limit` UTF-16 code units of a text, one fewer when the cut would leave a lone high surrogate:
 * the native reader refuses any message holding one.
 */
export function cutAtCodePoint(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const last = text.charCodeAt(limit - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit);
}
