// Fetches that can overlap: only the answer to the latest request may be shown. Dropping just the answers
// that arrive after a scope change would still let a slow older answer overwrite a newer one.

export interface NewestAnswer {
  /** Starts a request; the returned check says whether it is still the latest when its answer arrives. */
  begin(): () => boolean;
}

export function newestAnswer(): NewestAnswer {
  let latest = 0;
  return {
    begin() {
      const ticket = ++latest;
      return () => ticket === latest;
    },
  };
}
