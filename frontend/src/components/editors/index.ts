export { GroupEditorDialog, type GroupEditorDialogProps } from "./GroupEditorDialog";
export { EntryEditorDialog, type EntryEditorDialogProps } from "./EntryEditorDialog";
