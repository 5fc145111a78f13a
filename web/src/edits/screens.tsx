// The dive-edit screens that the frame hosts, with the props they take; those not built yet are stand-ins.

import { placeholder } from "../frame/NotBuilt";
import type { CancelProps, CommonScreenProps } from "../frame/screenProps";
import type { DiveRecord } from "../library/model";
import type { Snapshot } from "../library/snapshot";

export interface DiveNewProps extends Omit<CommonScreenProps, "onSaved">, CancelProps {
  onSaved(snapshot: Snapshot, diveId: string): void;
}

export interface DiveEditProps extends CommonScreenProps, CancelProps {
  dive: DiveRecord;
}

export interface BatchEditProps extends CommonScreenProps, CancelProps {
  diveIds: string[];
}

export interface BatchDeleteProps extends CommonScreenProps, CancelProps {
  diveIds: string[];
  /** Reloads the library, adopts it and returns it. */
  onReload(): Promise<Snapshot>;
}

export const DiveNew = placeholder<DiveNewProps>("Add a dive");
export const DiveEdit = placeholder<DiveEditProps>("Dive details");
export { BatchEdit } from "./BatchEdit";
export { BatchDelete } from "./BatchDelete";
