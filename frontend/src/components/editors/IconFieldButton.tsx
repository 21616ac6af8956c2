import { ChevronRight } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { cn } from "../../lib/cn";
import { focusRing } from "../ui/Button";
import { IconGlyph } from "../icons/IconGlyph";
import { IconPickerDialog } from "../icons/IconPickerDialog";
import { iconLabel } from "../icons/iconString";

export interface IconFieldButtonProps {
  id?: string;
  /** The form's icon string. */
  icon: string;
  /** Called with the icon chosen in the picker. */
  onChange(icon: string): void;
}

/**
 * The editors' icon field: shows the current icon and its label and opens
 * the icon picker, stacked above the editor, on a press.
 */
export function IconFieldButton({ id, icon, onChange }: IconFieldButtonProps) {
  const [pickerOpen, setPickerOpen] = useState(false);
  const label = iconLabel(icon);

  // The picker has no trigger of its own to hand focus back to; once it has
  // closed (and its focus trap is gone), focus returns to this button.
  const buttonRef = useRef<HTMLButtonElement>(null);
  const pickerWasOpen = useRef(false);
  useEffect(() => {
    if (pickerWasOpen.current && !pickerOpen) buttonRef.current?.focus();
    pickerWasOpen.current = pickerOpen;
  }, [pickerOpen]);

  return (
    <>
      <button
        ref={buttonRef}
        id={id}
        type="button"
        onClick={() => setPickerOpen(true)}
        className={cn(
          "flex h-14 w-full items-center gap-3 rounded-xl border border-slate-200 bg-slate-50/70 px-3 text-left",
          "transition-colors hover:border-sky-300 hover:bg-sky-50/60",
          focusRing,
          "dark:border-slate-700 dark:bg-slate-800/40 dark:hover:border-sky-500/40 dark:hover:bg-sky-500/10",
        )}
      >
        <span className="flex size-9 shrink-0 items-center justify-center overflow-hidden rounded-lg bg-white text-slate-700 shadow-sm">
          <IconGlyph icon={icon} place="tile" />
        </span>
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate text-sm font-medium text-slate-800 dark:text-slate-100">{label}</span>
          <span className="text-xs text-ink-muted dark:text-ink-muted-dark">点击搜索和选择图标</span>
        </span>
        <ChevronRight className="size-4 shrink-0 text-slate-400" aria-hidden="true" />
      </button>
      <IconPickerDialog open={pickerOpen} onOpenChange={setPickerOpen} value={icon} onSelect={onChange} />
    </>
  );
}
