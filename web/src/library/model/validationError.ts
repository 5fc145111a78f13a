// The one error the dive-document and profile checks throw: a path from "$" and the rule that was broken.
// Screens show the message as it is, so it carries the path ("$.dive.mode: is not supported").

export class DiveValidationError extends Error {
  readonly issues: readonly string[];

  constructor(path: string, text: string) {
    const issues = [`${path}: ${text}`];
    super(issues.join("; "));
    this.name = "DiveValidationError";
    this.issues = issues;
  }
}

/** Throws the validation error for one path; typed `never` so checks read as plain guards. */
export function invalid(path: string, text: string): never {
  throw new DiveValidationError(path, text);
}

export const keyPath = (path: string, key: string): string => `${path}.${key}`;
export const indexPath = (path: string, index: number): string => `${path}[${index}]`;
