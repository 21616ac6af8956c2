export { call, on, methodId, fnv1a32, insideDesktopShell, PREVIEW_CALL_ERROR, PREVIEW_WARNING } from "./runtime";
export type { BridgeEvent } from "./runtime";
export { LauncherService } from "./service";
export type { LauncherServiceMethod } from "./service";
export * from "./types";
