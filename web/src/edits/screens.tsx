// The dive-edit screens that the frame hosts, with the props they take; those not built yet are stand-ins.

import type { CancelProps, CommonScreenProps } from "../frame/screenProps";
import type { DiveRecord } from "../library/model";
import type { Snapshot } from "../library/snapshot";
import type { FormField } from "./DiveForm";

export interface DiveNewProps extends Omit<CommonScreenProps, "onSaved">, CancelProps {
  onSaved(snapshot: Snapshot, diveId: string): void;
}

export interface DiveEditProps extends CommonScreenProps, CancelProps {
  dive: DiveRecord;
  /** The field the form opens at: "Edit notes" opens the notes, "Add location" the site. */
  focus?: FormField | null;
}

export interface BatchEditProps extends CommonScreenProps, CancelProps {
  diveIds: string[];
}

export interface BatchDeleteProps extends CommonScreenProps, CancelProps {
  diveIds: string[];
  /** Reloads the library, adopts it and returns it. */
  onReload(): Promise<Snapshot>;
}

export { DiveNew } from "./DiveNew";
export { DiveEdit } from "./DiveEdit";
export { BatchEdit } from "./BatchEdit";
export { BatchDelete } from "./BatchDelete";
