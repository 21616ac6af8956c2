// The page's own texts for failures, in one place: a wording change or a
// second language starts here. The service's error texts come with its
// answers and are shown as they are; the page tells them apart by their kind
// (bridge/runtime.ts, errorKind), never by their wording.

/** Shown for a failure that carries no text of its own. */
export const GENERIC_ERROR_TEXT = "操作失败，请稍后重试";

/** Console warning written once when the page runs outside the desktop shell. */
export const PREVIEW_WARNING = "Talvane：当前页面不在桌面程序中运行，只能预览界面，所有服务调用都会失败。";

/** Notice for a completion notification whose run log this page no longer has. */
export const MISSING_LOG_NOTICE = "这次运行的日志已不在当前会话中。";

/** Message of every call made outside the desktop shell. */
export const PREVIEW_CALL_ERROR = "当前页面不在 Talvane 桌面程序中运行，无法调用服务";
