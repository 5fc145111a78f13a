// What the dive page's edit sections get from the frame: the dive, the library, and the frame's hooks for a
// save and for sync (the form frame of the record forms runs inside each editor).

import { useEffect, useRef } from "react";
import type { LogbookSync } from "../frame/logbookSync";
import type { CommonScreenProps } from "../frame/screenProps";
import type { DiveRecord } from "../library/model";

export interface SectionProps extends CommonScreenProps {
  record: DiveRecord;
  /** The frame's hook into the logbook sync; without one, a sync never runs. */
  logbookSync?: LogbookSync;
  /** Holds the sync controller and stops its round; answers the release. */
  reserveSync?(): () => void;
}

/**
 * An editor keeps the sync controller held while it is open: a round running when it opens stops at its next
 * request, so the save is not left waiting on it, and none starts under the diver's edits until it closes.
 */
export function useReservedSync(reserveSync: (() => () => void) | undefined): void {
  const reserve = useRef(reserveSync);
  useEffect(() => reserve.current?.(), []);
}
