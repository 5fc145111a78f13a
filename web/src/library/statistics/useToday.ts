// Today's local date, kept current so the summary follows midnight while the screen stays open.

import { useEffect, useState } from "react";
import { localDate } from "../../preferences/dates";

export function useToday(): string {
  const [today, setToday] = useState(() => localDate());
  useEffect(() => {
    const timer = window.setInterval(() => setToday(localDate()), 60_000);
    return () => window.clearInterval(timer);
  }, []);
  return today;
}
