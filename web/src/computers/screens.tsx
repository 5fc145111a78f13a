// The screens of dive import that the frame hosts, with the props they take. Not built yet.

import type { PreparedImport } from "../frame/frameState";
import { placeholder } from "../frame/NotBuilt";
import type { DiveRecord } from "../library/model";

export interface ComputerImportProps {
  records: DiveRecord[];
  onBusy(flag: boolean): void;
  /** Opens the frame's hidden file input. */
  onFile(): void;
  /** Hands a finished download to the frame's import review. */
  onReview(input: unknown, fileName: string): void;
}

export interface ImportPreviewProps {
  prepared: PreparedImport;
  busy: boolean;
  error: string;
  onImport(): void;
  onRefresh(): void;
  onDecisions(decisions: unknown, includedSkippedKeys: string[]): void;
  onCancel(): void;
}

export const ComputerImport = placeholder<ComputerImportProps>("Dive computers");
export const ImportPreview = placeholder<ImportPreviewProps>("Review import");
