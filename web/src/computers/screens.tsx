// The screens of dive import that the frame hosts, with the props they take. The dive computers screen is
// not built yet; the import review is.

import { placeholder } from "../frame/NotBuilt";
import type { DiveRecord } from "../library/model";
import type { ImportResult } from "./importAnswer";

export { ImportPreview, type ImportPreviewProps, type PreparedImport } from "./ImportPreview";

export interface ComputerImportProps {
  records: DiveRecord[];
  onBusy(flag: boolean): void;
  /** Opens the frame's hidden file input. */
  onFile(): void;
  /**
   * Hands a finished download to the frame's import review; rejects with the sentence of a plan or inventory
   * preview that failed, which this screen shows as its own error (the review does not open).
   */
  onReview(input: ImportResult, fileName: string): Promise<void>;
}

export const ComputerImport = placeholder<ComputerImportProps>("Dive computers");
