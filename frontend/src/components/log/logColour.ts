import { useCallback, useState } from "react";

/** Local-storage key of the log panel's colour switch ("1" on, anything else off). */
export const LOG_ANSI_KEY = "talvane-log-ansi";

function readStored(): boolean {
  try {
    return window.localStorage.getItem(LOG_ANSI_KEY) === "1";
  } catch {
    return false;
  }
}

/** Whether the log panel renders terminal colours; off unless the user turned it on. */
export function useLogColour(): [boolean, (on: boolean) => void] {
  const [on, setOn] = useState(readStored);
  const change = useCallback((next: boolean) => {
    setOn(next);
    try {
      window.localStorage.setItem(LOG_ANSI_KEY, next ? "1" : "0");
    } catch {
      // Storage refused: the choice holds for this page only.
    }
  }, []);
  return [on, change];
}
