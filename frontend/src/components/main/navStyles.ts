/** Look of the sidebar's selected row ("全部入口" or a group). */
export const NAV_SELECTED = "bg-white/80 font-medium text-slate-900 shadow-sm dark:bg-white/8 dark:text-white";

/** Look of the sidebar's other rows. */
export const NAV_IDLE =
  "text-slate-600 hover:bg-white/50 hover:text-slate-900 " +
  "dark:text-slate-400 dark:hover:bg-white/5 dark:hover:text-slate-100";
