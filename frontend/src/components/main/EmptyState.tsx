import { Command, Plus, SquareTerminal } from "lucide-react";
import { Button } from "../ui/Button";

export interface EmptyStateProps {
  kind: "folder" | "entry";
  title: string;
  text: string;
  actionLabel: string;
  onAction: () => void;
}

/** A centred hint with one action, shown where the content area has nothing to list. */
export function EmptyState({ kind, title, text, actionLabel, onAction }: EmptyStateProps) {
  const Glyph = kind === "folder" ? Command : SquareTerminal;
  return (
    <div className="mx-auto flex h-full min-h-[320px] max-w-96 flex-col items-center justify-center text-center">
      <div
        className={
          "flex size-16 items-center justify-center rounded-2xl bg-surface-tile text-ink-glyph ring-1 ring-slate-300 " +
          "dark:bg-slate-800 dark:text-ink-glyph-dark dark:ring-slate-700"
        }
      >
        <Glyph className="size-7" aria-hidden="true" />
      </div>
      <h2 className="mt-5 text-base font-semibold">{title}</h2>
      <p className="mt-2 text-sm text-ink-muted dark:text-ink-muted-dark">{text}</p>
      <Button type="button" variant="secondary" className="mt-6" onClick={onAction}>
        <Plus className="size-4" aria-hidden="true" />
        {actionLabel}
      </Button>
    </div>
  );
}
