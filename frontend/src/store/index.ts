export {
  createLauncherStore,
  initialLauncherState,
  useLauncherStore,
  type LauncherActions,
  type LauncherState,
  type LauncherStore,
  type LauncherStoreOptions,
  type Notice,
  type NoticeTone,
} from "./launcherStore";
export { errorText, GENERIC_ERROR_TEXT } from "./errorText";
export { orderByIds } from "./orderByIds";
export { appendLogText, LOG_TEXT_LIMIT, LOG_TRUNCATION_MARKER } from "./logText";
export {
  fallbackEntryName,
  pendingRunLog,
  runLogStatus,
  shownRunLog,
  sortedRunLogs,
  type PendingRunState,
  type RunLog,
  type RunState,
} from "./runLogs";
export { applyExecutionEvents } from "./executionEvents";
