import { cva, type VariantProps } from "class-variance-authority";
import type { ComponentProps } from "react";
import { cn } from "../../lib/cn";

/**
 * The page's keyboard focus mark, for every control that takes focus: a solid
 * 2 px outline 2 px outside the control, so that the surface shows between
 * the two (the mark stays apart from a blue button), in a blue with at least
 * 3:1 against the page's surfaces (sky-700 on the light ones, sky-400 on the
 * dark ones).
 */
export const focusRing =
  "outline-none focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-solid " +
  "focus-visible:outline-sky-700 dark:focus-visible:outline-sky-400";

export const buttonVariants = cva(
  "inline-flex shrink-0 items-center justify-center gap-2 whitespace-nowrap rounded-xl text-sm font-medium " +
    `transition-all ${focusRing} disabled:pointer-events-none disabled:opacity-50`,
  {
    variants: {
      variant: {
        default: "bg-sky-700 text-white shadow-sm hover:bg-sky-800 active:scale-[0.98]",
        secondary:
          "border border-slate-200 bg-white text-slate-700 shadow-sm hover:bg-slate-50 " +
          "dark:border-slate-700 dark:bg-slate-800 dark:text-slate-200 dark:hover:bg-slate-700",
        ghost:
          "text-slate-600 hover:bg-slate-100 hover:text-slate-900 " +
          "dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-slate-100",
        danger:
          "bg-red-50 text-red-700 hover:bg-red-100 " +
          "dark:bg-red-500/10 dark:text-red-400 dark:hover:bg-red-500/20",
        /** Grey until hovered: the icon buttons on cards, rows, fields and dialogs. */
        quiet:
          "text-slate-400 hover:bg-slate-100 hover:text-slate-700 dark:hover:bg-slate-700 dark:hover:text-slate-200",
      },
      size: {
        default: "h-10 px-4",
        sm: "h-8 rounded-lg px-3 text-xs",
        /** A square button holding only an icon (its name goes in aria-label); smaller ones add size-7 or size-6. */
        icon: "size-8 rounded-lg p-0",
      },
    },
    defaultVariants: { variant: "default", size: "default" },
  },
);

export type ButtonProps = ComponentProps<"button"> & VariantProps<typeof buttonVariants>;

/** The shared push button; takes every native button property besides variant and size. */
export function Button({ className, variant, size, ...props }: ButtonProps) {
  return <button className={cn(buttonVariants({ variant, size }), className)} {...props} />;
}
