import * as RadixSwitch from "@radix-ui/react-switch";
import type { ComponentProps } from "react";
import { cn } from "../../lib/cn";
import { focusRing } from "./Button";

export type ToggleSwitchProps = Omit<ComponentProps<typeof RadixSwitch.Root>, "checked" | "onCheckedChange"> & {
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
};

/**
 * A pill-shaped on/off switch (44 × 24 px) with the role of a switch; a
 * press, Space or Enter flips it and reports the new value.
 */
export function ToggleSwitch({ checked, onCheckedChange, className, ...props }: ToggleSwitchProps) {
  return (
    <RadixSwitch.Root
      checked={checked}
      onCheckedChange={onCheckedChange}
      className={cn(
        "relative inline-flex h-6 w-11 shrink-0 items-center rounded-full bg-slate-200 transition-colors",
        "data-[state=checked]:bg-sky-500",
        focusRing,
        "disabled:pointer-events-none disabled:opacity-50 dark:bg-slate-700 dark:data-[state=checked]:bg-sky-500",
        className,
      )}
      {...props}
    >
      <RadixSwitch.Thumb
        className={cn(
          "pointer-events-none block size-5 translate-x-0.5 rounded-full bg-white shadow-sm transition-transform",
          "data-[state=checked]:translate-x-[22px]",
        )}
      />
    </RadixSwitch.Root>
  );
}
