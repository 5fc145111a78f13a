// Shows a dive's own screen only once its samples have been read and found sound; a dive whose stored profile
// is refused on that first read shows the record check's sentence instead, as the library's check would have.

import type { ReactNode } from "react";
import { recordRefusal } from "./compactSamples";
import type { DiveRecord } from "./model";

export function SoundRecord({ record, children }: { record: DiveRecord; children: () => ReactNode }) {
  const refusal = recordRefusal(record);
  return refusal === null ? children() : <p role="alert">{refusal}</p>;
}
