export { Button, buttonVariants, type ButtonProps } from "./Button";
export {
  Menu,
  MenuContent,
  MenuItem,
  MenuLabel,
  MenuSeparator,
  MenuTrigger,
  type MenuContentProps,
  type MenuItemProps,
} from "./Menu";
export { Dialog, DialogFrame, type DialogFrameProps } from "./DialogFrame";
export { ConfirmDialog, type ConfirmDialogProps } from "./ConfirmDialog";
export { ToggleSwitch, type ToggleSwitchProps } from "./ToggleSwitch";
