import { cn } from "../../lib/cn";

/**
 * A form's error: why a field was refused or why saving failed, read out as
 * it appears (role "alert"). Nothing is drawn without a message. `inline`
 * puts it as a line of text under the field above it instead of a box.
 */
export function FormError({ message, inline = false }: { message: string; inline?: boolean }) {
  if (!message) return null;
  return (
    <p
      role="alert"
      className={cn(
        "text-sm text-red-700 dark:text-red-400",
        inline ? "mt-2" : "rounded-lg bg-red-50 px-3 py-2 dark:bg-red-500/10",
      )}
    >
      {message}
    </p>
  );
}
