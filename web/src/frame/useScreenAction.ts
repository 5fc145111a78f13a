// One action of a screen at a time: the frame is busy while it runs, and its failure is the sentence the
// screen shows (cleared when the next action starts).

import { useState } from "react";
import { failureText } from "../errors";

export interface ScreenAction {
  running: boolean;
  error: string;
  setError(sentence: string): void;
  run(operation: () => Promise<void>): Promise<void>;
}

export function useScreenAction(onBusy: (flag: boolean) => void): ScreenAction {
  const [error, setError] = useState("");
  const [running, setRunning] = useState(false);
  async function run(operation: () => Promise<void>) {
    setError("");
    setRunning(true);
    onBusy(true);
    try {
      await operation();
    } catch (reason) {
      setError(failureText(reason));
    } finally {
      onBusy(false);
      setRunning(false);
    }
  }
  return { running, error, setError, run };
}
