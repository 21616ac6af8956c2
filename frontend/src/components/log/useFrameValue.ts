import { useEffect, useRef, useState } from "react";
import { nextFrame, type Scheduler } from "../../store/eventBatcher";

/**
 * Follows value, taking a new one at most once per animation frame: however
 * many changes arrive within a frame, the view is drawn once, with the last.
 */
export function useFrameValue<T>(value: T, schedule: Scheduler = nextFrame): T {
  const [shown, setShown] = useState(value);
  const latest = useRef(value);
  const cancel = useRef<(() => void) | null>(null);

  useEffect(() => {
    latest.current = value;
    if (Object.is(value, shown) || cancel.current) return;
    cancel.current = schedule(() => {
      cancel.current = null;
      setShown(() => latest.current);
    });
  }, [value, shown, schedule]);

  useEffect(
    () => () => {
      cancel.current?.();
      cancel.current = null;
    },
    [],
  );

  return shown;
}
