import { useEffect, useState } from "react";
import { on } from "../../bridge/runtime";
import { LauncherService } from "../../bridge/service";
import { CONFIRM_QUIT_EVENT } from "../../bridge/types";
import { lazyDialog } from "../../lib/lazyPart";
import { QUIT_CONFIRM_BUTTON, quitDialogDescription, quitDialogTitle } from "../../texts";

const ConfirmDialog = lazyDialog(() => import("../ui/ConfirmDialog").then((m) => m.ConfirmDialog));

/** The names an "app:confirm-quit" event carries; null for anything else. */
export function quitRunNames(value: unknown): string[] | null {
  if (!Array.isArray(value) || value.length === 0) return null;
  return value.every((name) => typeof name === "string") ? (value as string[]) : null;
}

/**
 * The window is to close while runs go (the shell holds it and asks): names
 * the runs and asks whether to stop them and quit. 终止并退出 answers the
 * shell (QuitApplication: the service stops and records the runs, then the
 * program ends); 取消 leaves everything running and the window open.
 */
export function QuitConfirm() {
  const [names, setNames] = useState<string[] | null>(null);
  useEffect(
    () =>
      on(CONFIRM_QUIT_EVENT, (event) => {
        const asked = quitRunNames(event.data);
        if (asked) setNames(asked);
      }),
    [],
  );
  const shown = names ?? [];
  return (
    <ConfirmDialog
      open={names !== null}
      onOpenChange={(open) => {
        if (!open) setNames(null);
      }}
      title={quitDialogTitle(shown.length)}
      description={quitDialogDescription(shown)}
      confirmText={QUIT_CONFIRM_BUTTON}
      onConfirm={() => LauncherService.QuitApplication()}
    />
  );
}
