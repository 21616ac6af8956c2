import * as RadixSelect from "@radix-ui/react-select";
import { Check, ChevronDown } from "lucide-react";
import type { KeyboardEvent, ReactNode } from "react";
import { cn } from "../../lib/cn";
import { focusRing } from "./Button";
import { CutText } from "./CutText";

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectProps {
  value: string;
  onValueChange(value: string): void;
  options: readonly SelectOption[];
  /** The accessible name of the control. */
  "aria-label"?: string;
  /** Set when a save refused the choice; the refusal's text describes the control. */
  "aria-invalid"?: boolean;
  "aria-describedby"?: string;
  id?: string;
  /** Size, spacing and colours of the closed control: those of the fields beside it. */
  className?: string;
  /** A glyph drawn inside the control at its start (the caller positions it). */
  leading?: ReactNode;
  /** Text size of the list's rows. */
  itemClassName?: string;
}

/**
 * A drop-down drawn by the page (Radix Select), so it takes the page's own
 * look in both themes instead of the toolkit's native control. It keeps the
 * list box's keyboard model: arrows, type-ahead, Enter or Space to choose,
 * Escape to close. Inside a form, Enter on the closed control submits the
 * form, as it does in the text fields beside it; Space and the arrows open
 * the list.
 */
// Runs before the trigger's own key handling, which opens the list on Enter.
function submitOnEnter(event: KeyboardEvent<HTMLButtonElement>) {
  if (event.key !== "Enter" || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  const form = event.currentTarget.form;
  if (!form) return;
  event.preventDefault();
  if (!event.repeat) form.requestSubmit();
}

export function Select({
  value,
  onValueChange,
  options,
  "aria-label": ariaLabel,
  "aria-invalid": ariaInvalid,
  "aria-describedby": ariaDescribedBy,
  id,
  className,
  leading,
  itemClassName,
}: SelectProps) {
  const current = options.find((option) => option.value === value);
  return (
    <RadixSelect.Root value={value} onValueChange={onValueChange}>
      <RadixSelect.Trigger
        id={id}
        aria-label={ariaLabel}
        aria-invalid={ariaInvalid}
        aria-describedby={ariaDescribedBy}
        data-value={value}
        onKeyDown={submitOnEnter}
        className={cn(
          "relative inline-flex min-w-0 items-center justify-between gap-2 text-left data-[placeholder]:text-slate-400",
          focusRing,
          className,
        )}
      >
        {leading}
        {/* The current choice drawn here, cut with an ellipsis and whole on hover. */}
        <span className="min-w-0 flex-1">
          <RadixSelect.Value>{current ? <CutText text={current.label} className="block" /> : null}</RadixSelect.Value>
        </span>
        <RadixSelect.Icon asChild>
          <ChevronDown className="size-4 shrink-0 text-slate-400" aria-hidden="true" />
        </RadixSelect.Icon>
      </RadixSelect.Trigger>
      <RadixSelect.Portal>
        <RadixSelect.Content
          position="popper"
          sideOffset={6}
          collisionPadding={8}
          className={cn(
            "z-50 max-h-[var(--radix-select-content-available-height)] min-w-[var(--radix-select-trigger-width)]",
            "overflow-hidden rounded-xl border border-slate-200/80 bg-white text-sm text-slate-800 shadow-xl",
            "animate-menu-in dark:border-slate-700 dark:bg-surface-menu-dark dark:text-slate-200",
          )}
        >
          <RadixSelect.Viewport className="max-w-[min(28rem,var(--radix-select-content-available-width))] p-1.5">
            {options.map((option) => (
              <RadixSelect.Item
                key={option.value}
                value={option.value}
                className={cn(
                  "relative flex h-9 cursor-default items-center gap-2 rounded-lg pr-8 pl-2.5 outline-none select-none",
                  "data-[highlighted]:bg-slate-100 data-[state=checked]:font-medium",
                  "dark:data-[highlighted]:bg-slate-700/80",
                  itemClassName,
                )}
              >
                <RadixSelect.ItemText>
                  <CutText text={option.label} className="block" />
                </RadixSelect.ItemText>
                <RadixSelect.ItemIndicator className="absolute right-2.5 inline-flex">
                  <Check className="size-4 text-sky-600 dark:text-sky-400" aria-hidden="true" />
                </RadixSelect.ItemIndicator>
              </RadixSelect.Item>
            ))}
          </RadixSelect.Viewport>
        </RadixSelect.Content>
      </RadixSelect.Portal>
    </RadixSelect.Root>
  );
}
