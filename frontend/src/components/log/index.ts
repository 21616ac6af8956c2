export { LogPanel } from "./LogPanel";
export { LogStatusLabel } from "./LogStatusLabel";
export {
  DEFAULT_LOG_PANEL_HEIGHT,
  draggedLogPanelHeight,
  FOLDED_LOG_PANEL_HEIGHT,
  initialLogPanelHeight,
  LOG_PANEL_HEIGHT_KEY,
  LOG_PANEL_TOP_RESERVE,
  maxLogPanelHeight,
  MIN_LOG_PANEL_HEIGHT,
} from "./panelHeight";
export { useFrameValue } from "./useFrameValue";
