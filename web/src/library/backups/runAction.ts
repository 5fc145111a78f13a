// The one way every button of the backups screen runs its work: the frame is busy meanwhile, the last
// error and notice go, and a failure is shown as its sentence. Busy is cleared whatever happens.

import { failureText } from "../../errors";

export interface ActionTarget {
  onBusy(flag: boolean): void;
  setError(text: string): void;
  setNotice(text: string): void;
}

export async function runAction(target: ActionTarget, action: () => Promise<void>): Promise<void> {
  target.onBusy(true);
  target.setError("");
  target.setNotice("");
  try {
    await action();
  } catch (reason) {
    target.setError(failureText(reason));
  } finally {
    target.onBusy(false);
  }
}
