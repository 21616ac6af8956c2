import { useCallback, useRef, useState, type ReactNode } from "react";
import { DISCARD_CONFIRM, DISCARD_DESCRIPTION, DISCARD_TITLE, KEEP_EDITING } from "../../texts";
import { ConfirmDialog } from "../ui/ConfirmDialog";

export interface DiscardGuard {
  /** The editor's Dialog's onOpenChange: a close (Escape, the cross, the backdrop) asks first when there are changes. */
  onOpenChange(open: boolean): void;
  /** 取消: the same as a close. */
  requestClose(): void;
  /** Set by the form as it is drawn: whether closing now would throw changes away. */
  changes: { current: boolean };
  /** The confirmation, drawn beside the editor's frame. */
  confirmation: ReactNode;
}

/**
 * Closing an editor that holds changes asks first (放弃更改 / 继续编辑) in the
 * page's confirmation dialog, stacked above the editor; without changes the
 * editor closes at once. Discarding closes both in one update, so that focus
 * goes back once, where the editor's own close sends it; 继续编辑 (or Escape)
 * closes only the question and focus goes back into the form.
 */
export function useDiscardGuard(onOpenChange: (open: boolean) => void): DiscardGuard {
  const changes = useRef(false);
  const [asking, setAsking] = useState(false);

  const requestClose = useCallback(() => {
    if (changes.current) setAsking(true);
    else onOpenChange(false);
  }, [onOpenChange]);

  const guardedOpenChange = useCallback(
    (open: boolean) => {
      if (open) onOpenChange(true);
      else requestClose();
    },
    [onOpenChange, requestClose],
  );

  const discard = () => {
    setAsking(false);
    onOpenChange(false);
  };

  return {
    onOpenChange: guardedOpenChange,
    requestClose,
    changes,
    confirmation: (
      <ConfirmDialog
        open={asking}
        onOpenChange={(open) => {
          if (!open) setAsking(false);
        }}
        title={DISCARD_TITLE}
        description={DISCARD_DESCRIPTION}
        confirmText={DISCARD_CONFIRM}
        cancelText={KEEP_EDITING}
        onConfirm={discard}
      />
    ),
  };
}
