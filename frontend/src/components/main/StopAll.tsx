import { Square } from "lucide-react";
import { useEffect, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { lazyDialog } from "../../lib/lazyPart";
import { useLauncherStore } from "../../store/launcherStore";
import { fallbackEntryName } from "../../store/runs";
import { Button } from "../ui/Button";
import { runningEntryIds } from "./derive";

const ConfirmDialog = lazyDialog(() => import("../ui/ConfirmDialog").then((m) => m.ConfirmDialog));

export const STOP_ALL_BUTTON = "全部终止";
export const stopAllTitle = (count: number) => `终止全部 ${count} 个正在运行的入口？`;
export const stopAllDescription = (names: readonly string[]) =>
  `正在运行：${names.join("、")}。每个入口连同它启动的进程都会被终止，运行记录会保留。`;

/**
 * 全部终止 in the header while runs go: asks first, naming the entries that
 * run, then stops each (StopEntry per run). The names follow the runs while
 * the question shows; when the last run has ended it closes by itself.
 */
export function StopAllButton({ className, labelClassName }: { className?: string; labelClassName?: string }) {
  const ids = useLauncherStore(useShallow((state) => runningEntryIds(state.groups, state.entries, state.runStates)));
  const names = useLauncherStore(
    useShallow((state) =>
      ids.map(
        (id) =>
          state.entries.find((entry) => entry.id === id)?.name ??
          state.logSessions[id]?.entryName ??
          fallbackEntryName(id),
      ),
    ),
  );
  const stopEntries = useLauncherStore((state) => state.stopEntries);
  const [asking, setAsking] = useState(false);
  const none = ids.length === 0;
  useEffect(() => {
    if (none) setAsking(false);
  }, [none]);

  return (
    <>
      {none ? null : (
        <Button
          type="button"
          variant="danger"
          title={STOP_ALL_BUTTON}
          className={className}
          onClick={() => setAsking(true)}
        >
          <Square className="size-3.5" fill="currentColor" aria-hidden="true" />
          <span className={labelClassName}>{STOP_ALL_BUTTON}</span>
        </Button>
      )}
      <ConfirmDialog
        open={asking}
        onOpenChange={setAsking}
        title={stopAllTitle(ids.length)}
        description={stopAllDescription(names)}
        confirmText={STOP_ALL_BUTTON}
        onConfirm={() => stopEntries(ids)}
      />
    </>
  );
}
