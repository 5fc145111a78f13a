// The small rules the gear and trip checks share: filled ids, blank names, optional calendar dates and
// dive lists without repeats. Each answers true or false; the caller owns the sentence.

import { isCalendarDate, trimWhiteSpace } from "../library/model";

export const isFilled = (value: unknown): boolean => typeof value === "string" && value !== "";

export const isNamed = (value: unknown): boolean => typeof value === "string" && trimWhiteSpace(value) !== "";

/** The empty text (no date set) or a real calendar day. */
export const isOptionalDate = (value: unknown): boolean => value === "" || isCalendarDate(value);

/** A list of dive ids that names no dive twice. */
export const isDiveList = (value: unknown): value is unknown[] => Array.isArray(value) && new Set(value).size === value.length;
