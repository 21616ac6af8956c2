import { Button } from "./Button";
import { Dialog, DialogFooter, DialogFrame } from "./DialogFrame";

export interface ConfirmDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description: string;
  /** Label of the danger button; "删除" unless given. */
  confirmText?: string;
  /** Label of the button that closes without confirming; "取消" unless given. */
  cancelText?: string;
  /** Runs on confirm; the dialog closes once it has succeeded and stays open if it fails. */
  onConfirm: () => Promise<unknown> | unknown;
}

export function ConfirmDialog({
  open,
  onOpenChange,
  title,
  description,
  confirmText = "删除",
  cancelText = "取消",
  onConfirm,
}: ConfirmDialogProps) {
  const confirm = async () => {
    try {
      await onConfirm();
    } catch {
      return; // the caller reports the failure; the dialog stays open
    }
    onOpenChange(false);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogFrame title={title} description={description} className="max-w-md">
        <DialogFooter className="pt-0">
          <Button type="button" variant="ghost" onClick={() => onOpenChange(false)}>
            {cancelText}
          </Button>
          <Button type="button" variant="danger" onClick={() => void confirm()}>
            {confirmText}
          </Button>
        </DialogFooter>
      </DialogFrame>
    </Dialog>
  );
}
