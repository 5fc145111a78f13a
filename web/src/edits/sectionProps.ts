// What the dive page's edit sections get from the frame: the dive, the library, and the frame's hooks for a
// save (the form frame of the record forms runs inside each editor).

import type { LogbookSync } from "../frame/logbookSync";
import type { CommonScreenProps } from "../frame/screenProps";
import type { DiveRecord } from "../library/model";

export interface SectionProps extends CommonScreenProps {
  record: DiveRecord;
  /** The frame's hook into the logbook sync; without one, a sync never runs. */
  logbookSync?: LogbookSync;
}
