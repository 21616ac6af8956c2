/** The page's language: times are written in it, whatever the process's locale is. */
export const PAGE_LOCALE = "zh-CN";
