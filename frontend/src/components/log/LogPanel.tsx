import { useShallow } from "zustand/react/shallow";
import { cn } from "../../lib/cn";
import { useLauncherStore } from "../../store/launcherStore";
import { shownRunLogHead } from "../../store/runs";
import { LogBody } from "./LogBody";
import { useLogColour } from "./logColour";
import { LogPanelHeader } from "./LogPanelHeader";
import { FOLDED_LOG_PANEL_HEIGHT } from "./panelHeight";
import { ResizeHandle, useLogPanelResize } from "./useLogPanelResize";

/**
 * The band at the bottom of the main column with the run log of one entry:
 * the header (LogPanelHeader), the text (LogBody) and the resize grip on top.
 */
export function LogPanel() {
  // Unchanged while only the output of a run grows (see runs.ts): the header
  // is not drawn again for each batch; the body reads the log itself.
  const shown = useLauncherStore(useShallow(shownRunLogHead));
  const activeLogEntryID = useLauncherStore((state) => state.activeLogEntryID);
  const collapsed = useLauncherStore((state) => state.logPanelCollapsed);
  const pastRun = useLauncherStore((state) => state.pastRun);
  const closePastRun = useLauncherStore((state) => state.closePastRun);
  const [colour, setColour] = useLogColour();
  const { height, dragging, startDrag } = useLogPanelResize();

  // A past run from the history replaces the live log of its entry until the user goes back.
  const past = pastRun !== null && pastRun.entryId === activeLogEntryID ? pastRun : null;

  return (
    <section
      aria-label="执行日志"
      style={{ height: collapsed ? FOLDED_LOG_PANEL_HEIGHT : height }}
      className={cn(
        "relative flex shrink-0 flex-col border-t border-slate-300 bg-surface-logpanel text-slate-700",
        "dark:border-slate-800 dark:bg-surface-logpanel-dark dark:text-slate-200",
        !dragging && "transition-[height] duration-200",
      )}
    >
      {collapsed ? null : <ResizeHandle onPointerDown={startDrag} />}
      <LogPanelHeader shown={shown} past={past} collapsed={collapsed} colour={colour} onColourChange={setColour} />
      {collapsed ? null : (
        <LogBody
          key={past ? "past" : "live"}
          view={past ? { kind: "past", record: past, onBack: closePastRun } : { kind: "live" }}
          colour={colour}
        />
      )}
    </section>
  );
}
