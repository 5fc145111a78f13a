// Subscribes a component to the display preferences, so that it renders again after every save.
// Without a page (no stored state can exist) the defaults stand in.

import { useSyncExternalStore } from "react";
import { current, defaultPreferences, subscribe, type DisplayPreferences } from "./preferences";

export function usePreferences(): Readonly<DisplayPreferences> {
  return useSyncExternalStore(subscribe, current, () => defaultPreferences);
}
