// Cuts dive elements out of XML text as it is decoded: each `<dive …>…</dive>` (or `<dive …/>`) is handed on
// as soon as it is complete, so no tree of the whole file is ever built. The text before the first dive is the
// header.

// "<dive" followed by white space or ">", so divelog, divecomputer and divesite start none.
const diveStart = /<dive[\s>]/gi;
const diveEnd = /<\/dive\s*>/gi;
// Long enough to hold the part of an end tag ("</dive" plus white space) that a piece may cut off.
const carry = 64;

/** Where the start tag at the front of `text` ends (the index of its ">"), or -1 while it is incomplete. */
function startTagEnd(text: string): number {
  // The whole file is well formed, so a ">" outside quotes ends the tag; attribute values may hold ">".
  let quote = "";
  for (let at = 1; at < text.length; at += 1) {
    const c = text[at]!;
    if (quote) {
      if (c === quote) quote = "";
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === ">") {
      return at;
    }
  }
  return -1;
}

export class DiveCutter {
  private buffer = "";
  /** Whether the buffer starts with a dive element that is not complete yet. */
  private open = false;
  /** Where the search for the open dive's end tag goes on; 0 while its start tag is incomplete. */
  private searchFrom = 0;
  private header: string | null = null;

  constructor(
    private readonly onHeader: (header: string) => void,
    private readonly onDive: (element: string) => void,
  ) {}

  push(text: string): void {
    this.buffer += text;
    for (;;) {
      if (!this.open) {
        diveStart.lastIndex = this.searchFrom;
        const start = diveStart.exec(this.buffer);
        if (!start) {
          if (this.header !== null) this.drop(Math.max(0, this.buffer.length - carry));
          else this.searchFrom = Math.max(0, this.buffer.length - carry);
          return;
        }
        if (this.header === null) {
          this.header = this.buffer.slice(0, start.index);
          this.onHeader(this.header);
        }
        this.drop(start.index);
        this.open = true;
      }
      if (this.searchFrom === 0) {
        const tagEnd = startTagEnd(this.buffer);
        if (tagEnd < 0) return;
        if (this.buffer[tagEnd - 1] === "/") {
          this.cut(tagEnd + 1);
          continue;
        }
        this.searchFrom = tagEnd + 1;
      }
      diveEnd.lastIndex = this.searchFrom;
      const end = diveEnd.exec(this.buffer);
      if (!end) {
        this.searchFrom = Math.max(this.searchFrom, this.buffer.length - carry);
        return;
      }
      this.cut(end.index + end[0].length);
    }
  }

  /** True when the text ended inside a dive element. */
  get unfinished(): boolean {
    return this.open;
  }

  private cut(stop: number): void {
    const element = this.buffer.slice(0, stop);
    this.drop(stop);
    this.open = false;
    this.onDive(element);
  }

  private drop(count: number): void {
    this.buffer = this.buffer.slice(count);
    this.searchFrom = 0;
  }
}
