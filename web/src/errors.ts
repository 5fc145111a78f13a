// Turns any failure a screen catches into the one sentence it shows.
// Native sentences arrive as strings and pass unchanged; nothing is prefixed or reworded here.

/** The text of a rejected command or a thrown check: the sentence itself, or the message it carries. */
export function failureText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (typeof reason === "object" && reason !== null && "message" in reason && typeof reason.message === "string") {
    return reason.message;
  }
  return String(reason);
}

/** Throws a check's sentence as an Error's message; typed `never` so checks read as plain guards. */
export function fail(sentence: string): never {
  throw new Error(sentence);
}
