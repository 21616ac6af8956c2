// Placeholder main view: loads the catalogue and lists the group names. The
// full window (sidebar, header, entry grid, log panel, toast) replaces it.

import { useEffect } from "react";
import { on } from "../../bridge/runtime";
import { EXECUTION_LOG_EVENT } from "../../bridge/types";
import { useLauncherStore } from "../../store/launcherStore";
import { AppearanceMenu } from "../../theme/AppearanceMenu";
import { useSystemThemeSync } from "../../theme/themeStore";
import { Button } from "../ui/Button";

export function MainWindow() {
  const groups = useLauncherStore((state) => state.groups);
  const loading = useLauncherStore((state) => state.loading);
  const loadError = useLauncherStore((state) => state.loadError);
  const load = useLauncherStore((state) => state.load);

  useSystemThemeSync();

  useEffect(() => {
    void load();
    const { enqueueExecutionEvent } = useLauncherStore.getState();
    return on(EXECUTION_LOG_EVENT, (event) => enqueueExecutionEvent(event.data));
  }, [load]);

  return (
    <div className="flex h-full min-h-[560px] text-slate-900 dark:text-slate-100">
      <aside className="flex w-[244px] shrink-0 flex-col border-r border-slate-300 bg-surface-sidebar p-3 dark:border-white/4 dark:bg-surface-sidebar-dark">
        <div className="flex items-center gap-3 px-2 pt-[54px] pb-4">
          <img src="/talvane-logo.png" alt="" className="size-9" />
          <div>
            <div className="text-sm font-semibold">Talvane</div>
            <div className="text-[11px] text-slate-500">本地脚本工作台</div>
          </div>
        </div>
        <ul className="flex-1 space-y-1 overflow-y-auto text-sm">
          {groups.map((group) => (
            <li key={group.id} className="truncate rounded-lg px-3 py-2">
              {group.name}
            </li>
          ))}
        </ul>
        <div className="border-t border-slate-300 pt-2 dark:border-white/4">
          <AppearanceMenu />
        </div>
      </aside>
      <main className="flex flex-1 items-center justify-center text-sm text-slate-500">
        {loading ? (
          "正在加载本地数据…"
        ) : loadError ? (
          <div className="flex flex-col items-center gap-3">
            <p className="text-red-600 dark:text-red-400">{loadError}</p>
            <Button type="button" variant="secondary" onClick={() => void load()}>
              重新加载
            </Button>
          </div>
        ) : (
          `${groups.length} 个分组`
        )}
      </main>
    </div>
  );
}
