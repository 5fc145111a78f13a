// Cuts dive elements out of XML text as it is decoded: each `<dive …>…</dive>` is handed on as soon as it is
// complete, so no tree of the whole file is ever built. The text before the first dive is the header.

// "<dive" followed by white space or ">", so divelog, divecomputer and divesite start none.
const diveStart = /<dive[\s>]/gi;
const diveEnd = /<\/dive\s*>/gi;
// Long enough to hold the part of an end tag ("</dive" plus white space) that a piece may cut off.
const carry = 64;

export class DiveCutter {
  private buffer = "";
  /** Where in the buffer the open dive starts, or -1. */
  private open = -1;
  /** Where the search for the open dive's end goes on. */
  private searchFrom = 0;
  private header: string | null = null;

  constructor(
    private readonly onHeader: (header: string) => void,
    private readonly onDive: (element: string) => void,
  ) {}

  push(text: string): void {
    this.buffer += text;
    for (;;) {
      if (this.open < 0) {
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
        this.open = 0;
        this.searchFrom = 1;
      }
      diveEnd.lastIndex = this.searchFrom;
      const end = diveEnd.exec(this.buffer);
      if (!end) {
        this.searchFrom = Math.max(1, this.buffer.length - carry);
        return;
      }
      const stop = end.index + end[0].length;
      const element = this.buffer.slice(0, stop);
      this.drop(stop);
      this.open = -1;
      this.onDive(element);
    }
  }

  /** True when the text ended inside a dive element. */
  get unfinished(): boolean {
    return this.open >= 0;
  }

  private drop(count: number): void {
    this.buffer = this.buffer.slice(count);
    this.searchFrom = 0;
  }
}
