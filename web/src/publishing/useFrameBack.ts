// The frame's way back to the screen a publishing screen was opened from, by "← Back" and by Escape
// (a modal question answers its own Escape).

import { useContext, useLayoutEffect } from "react";
import { StandInBack } from "../frame/NotBuilt";

export function useFrameBack(fallback?: () => void): (() => void) | undefined {
  const back = useContext(StandInBack) ?? fallback;
  // Bound as the screen is drawn, so Escape works from the first moment the screen shows.
  useLayoutEffect(() => {
    if (!back) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || document.querySelector("dialog[open]")) return;
      event.preventDefault();
      back();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [back]);
  return back;
}
