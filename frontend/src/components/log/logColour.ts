import { useCallback, useState } from "react";

/** Local-storage key of the log panel's colour switch ("0" off, anything else on). */
export const LOG_ANSI_KEY = "talvane-log-ansi";

function readStored(): boolean {
  try {
    return window.localStorage.getItem(LOG_ANSI_KEY) !== "0";
  } catch {
    return true;
  }
}

/** Whether the log panel renders terminal colours; on unless the user turned it off. */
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
