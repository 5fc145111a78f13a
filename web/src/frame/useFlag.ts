// A flag held twice: as render state, for the controls it disables, and as a ref, for the close guard and
// navigation, which must see the value of the moment a request arrives rather than of the last render.

import { type RefObject, useCallback, useRef, useState } from "react";

export interface Flag {
  value: boolean;
  ref: RefObject<boolean>;
  set(value: boolean): void;
}

export function useFlag(initial = false): Flag {
  const ref = useRef(initial);
  const [value, setValue] = useState(initial);
  const set = useCallback((next: boolean) => {
    ref.current = next;
    setValue(next);
  }, []);
  return { value, ref, set };
}
