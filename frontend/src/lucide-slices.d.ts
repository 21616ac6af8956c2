// Modules made at build time from the Lucide set (see vite.config.ts).
declare module "virtual:lucide-slices" {
  import type { LucideIcon } from "lucide-react";
  /** One loader per first letter of the icons' names. */
  export const sliceLoaders: Readonly<Record<string, () => Promise<{ icons: Readonly<Record<string, LucideIcon>> }>>>;
}
