import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge } from "tailwind-merge";

// The page's own shadow sizes (index.css), so that they replace shadow-sm & co.
const twMerge = extendTailwindMerge({
  extend: { theme: { shadow: ["card", "card-hover", "card-dark", "card-hover-dark"] } },
});

/** Joins class values and lets later Tailwind classes override earlier ones. */
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
