import type { DiveRecord } from "../src/library/model";

export function logbookDives(count: number): DiveRecord[];
export function commitArgument(count: number, revision?: number): { revision: number; records: DiveRecord[]; inventory: null };
