import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import type { ComponentProps } from "react";
import { cn } from "../../lib/cn";
import { rememberMenuTrigger } from "./focusReturn";

/** Shift+F10 or the context-menu key: opens the menu of the focused item. */
export function isMenuKey(event: { key: string; shiftKey: boolean }): boolean {
  return event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey);
}

/** Pop-up menu root and trigger (Radix dropdown menu). */
export const Menu = DropdownMenu.Root;
export const MenuTrigger = DropdownMenu.Trigger;

export type MenuContentProps = ComponentProps<typeof DropdownMenu.Content>;

/**
 * The menu panel. Unless told otherwise it opens below its trigger, aligned
 * to the trigger's end edge, 6 px away, and stays inside the window: no wider
 * and no taller than the room there is, its rows cut with an ellipsis and the
 * panel scrolling (wheel, scroll bar, and the arrow keys, which focus the rows).
 */
export function MenuContent({
  className,
  side = "bottom",
  align = "end",
  sideOffset = 6,
  collisionPadding = 8,
  ...props
}: MenuContentProps) {
  return (
    <DropdownMenu.Portal>
      <DropdownMenu.Content
        side={side}
        align={align}
        sideOffset={sideOffset}
        collisionPadding={collisionPadding}
        className={cn(
          "z-50 min-w-40 rounded-xl border border-slate-200/80 bg-white p-1.5 text-sm text-slate-800 shadow-xl",
          "max-h-(--radix-dropdown-menu-content-available-height) overflow-y-auto overscroll-contain",
          "max-w-[min(22rem,var(--radix-dropdown-menu-content-available-width))]",
          "animate-menu-in outline-none",
          "dark:border-slate-700 dark:bg-surface-menu-dark dark:text-slate-200",
          className,
        )}
        {...props}
      />
    </DropdownMenu.Portal>
  );
}

export type MenuItemProps = ComponentProps<typeof DropdownMenu.Item> & { danger?: boolean };

const itemClasses = (danger: boolean) =>
  cn(
    "flex h-9 cursor-default select-none items-center gap-2 rounded-lg px-2.5 outline-none",
    "data-[disabled]:pointer-events-none data-[disabled]:opacity-50",
    "[&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4",
    danger
      ? "text-red-700 data-[highlighted]:bg-red-50 dark:text-red-400 dark:data-[highlighted]:bg-red-500/10"
      : "data-[highlighted]:bg-slate-100 dark:data-[highlighted]:bg-slate-700/80",
  );

/**
 * One choosable row; `danger` draws it in red. Glyphs inside default to 16 px.
 * Choosing it remembers the menu's trigger, where focus goes back to when a
 * dialog that the choice opens closes.
 */
export function MenuItem({ className, danger = false, onSelect, ...props }: MenuItemProps) {
  return (
    <DropdownMenu.Item
      className={cn(itemClasses(danger), className)}
      onSelect={(event) => {
        rememberMenuTrigger(event.target instanceof Element ? event.target : null);
        onSelect?.(event);
      }}
      {...props}
    />
  );
}

/** A set of mutually exclusive choices; its items expose which one is current. */
export const MenuRadioGroup = DropdownMenu.RadioGroup;

/** One choice of a MenuRadioGroup (role menuitemradio with aria-checked). */
export function MenuRadioItem({ className, ...props }: ComponentProps<typeof DropdownMenu.RadioItem>) {
  return <DropdownMenu.RadioItem className={cn(itemClasses(false), className)} {...props} />;
}

/** A section heading inside a menu; not choosable. */
export function MenuLabel({ className, ...props }: ComponentProps<typeof DropdownMenu.Label>) {
  return (
    <DropdownMenu.Label
      className={cn("px-2.5 py-1.5 text-xs font-medium text-ink-muted dark:text-ink-muted-dark", className)}
      {...props}
    />
  );
}

export function MenuSeparator({ className, ...props }: ComponentProps<typeof DropdownMenu.Separator>) {
  return <DropdownMenu.Separator className={cn("my-1 h-px bg-slate-100 dark:bg-slate-700", className)} {...props} />;
}
