// The editable details of an account logbook: its name only, sent with the cloud revision it was read at.

import { isUuid } from "./annotations";
import { isObject } from "./primitives";
import { trimWhiteSpace } from "./text";

export interface LogbookDetails {
  name: string;
  expectedRevision: string | null;
}

export function checkLogbookDetails(value: unknown): LogbookDetails {
  if (!isObject(value)) throw new Error("Invalid logbook details.");
  if (Object.keys(value).some((key) => key !== "name" && key !== "expectedRevision")) {
    throw new Error("Only the logbook name can be changed.");
  }
  const name = typeof value.name === "string" ? trimWhiteSpace(value.name) : "";
  // Counted in code points, not UTF-16 units: a name of 200 emoji is 200 characters long.
  const length = [...name].length;
  if (length < 1 || length > 200) throw new Error("Use a logbook name between 1 and 200 characters.");
  const revision = value.expectedRevision;
  if (revision !== null && !isUuid(revision)) throw new Error("A logbook revision is required.");
  return { name, expectedRevision: revision };
}
