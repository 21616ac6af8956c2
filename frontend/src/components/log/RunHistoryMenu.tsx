import { History, Trash2 } from "lucide-react";
import { useState } from "react";
import type { RunRecord } from "../../bridge/types";
import { formatDuration } from "../../lib/duration";
import { originLabel } from "../../texts";
import { useLauncherStore } from "../../store/launcherStore";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { Menu, MenuContent, MenuItem, MenuLabel, MenuSeparator, MenuTrigger } from "../ui/Menu";
import { StatusGlyph, statusText } from "./LogStatusLabel";
import { PAGE_LOCALE } from "./pageLocale";

/** Runs listed in the history menu. */
export const RUN_HISTORY_LIST_LIMIT = 20;

/** A run's start: the time of day when it was today, else the date and the time. */
export function historyTime(startedAt: string, now: Date = new Date()): string {
  const date = new Date(startedAt);
  if (startedAt === "" || Number.isNaN(date.getTime())) return "";
  const time = date.toLocaleTimeString(PAGE_LOCALE, { hourCycle: "h23", hour: "2-digit", minute: "2-digit" });
  if (date.toDateString() === now.toDateString()) {
    return date.toLocaleTimeString(PAGE_LOCALE, { hourCycle: "h23" });
  }
  return `${date.toLocaleDateString(PAGE_LOCALE)} ${time}`;
}

/**
 * The log panel's history button: a menu of the entry's recent runs, read
 * from the service each time it opens; choosing one shows it in the panel.
 * "清空历史" clears the entry's history after a confirmation.
 */
export function RunHistoryMenu({
  entryId,
  entryName,
  buttonClassName,
}: {
  entryId: number;
  entryName: string;
  buttonClassName: string;
}) {
  const loadRunHistory = useLauncherStore((state) => state.loadRunHistory);
  const showPastRun = useLauncherStore((state) => state.showPastRun);
  const clearRunHistory = useLauncherStore((state) => state.clearRunHistory);
  const [records, setRecords] = useState<RunRecord[] | null>(null);
  const [confirming, setConfirming] = useState(false);

  const openChanged = (open: boolean) => {
    if (!open) return;
    setRecords(null);
    loadRunHistory(entryId, RUN_HISTORY_LIST_LIMIT)
      .then(setRecords)
      .catch(() => setRecords([]));
  };

  return (
    <>
      <Menu onOpenChange={openChanged}>
        <MenuTrigger asChild>
          <button type="button" title="运行历史" aria-label="运行历史" className={buttonClassName}>
            <History className="size-4" aria-hidden="true" />
          </button>
        </MenuTrigger>
        <MenuContent className="max-h-[min(420px,var(--radix-dropdown-menu-content-available-height))] w-72" aria-label="运行历史">
          <MenuLabel>运行历史</MenuLabel>
          {records === null ? (
            <MenuItem disabled>正在读取…</MenuItem>
          ) : records.length === 0 ? (
            <MenuItem disabled>暂无运行历史</MenuItem>
          ) : (
            records.map((record) => {
              const origin = originLabel(record.origin);
              return (
                <MenuItem
                  key={record.id}
                  onSelect={() => showPastRun(record)}
                  aria-label={`${historyTime(record.startedAt)} ${statusText(record.status)} ${formatDuration(record.durationMs)}${origin ? ` ${origin}` : ""}`}
                  className="h-8 text-xs"
                >
                  <StatusGlyph status={record.status} />
                  <span className="flex-1 tabular-nums">{historyTime(record.startedAt)}</span>
                  {origin && (
                    <span className="rounded bg-slate-100 px-1 text-[10px] leading-4 text-ink-muted dark:bg-slate-800 dark:text-ink-muted-dark">
                      {origin}
                    </span>
                  )}
                  <span className="tabular-nums text-ink-muted dark:text-ink-muted-dark">
                    {formatDuration(record.durationMs)}
                  </span>
                </MenuItem>
              );
            })
          )}
          <MenuSeparator />
          <MenuItem danger disabled={!records || records.length === 0} onSelect={() => setConfirming(true)}>
            <Trash2 aria-hidden="true" />
            清空历史
          </MenuItem>
        </MenuContent>
      </Menu>
      <ConfirmDialog
        open={confirming}
        onOpenChange={setConfirming}
        title={`清空“${entryName}”的运行历史？`}
        description="该入口保存的运行记录会从本地数据库中删除，此操作无法撤销。"
        confirmText="清空"
        onConfirm={() => clearRunHistory(entryId)}
      />
    </>
  );
}
