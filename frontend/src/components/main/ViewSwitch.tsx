import { LayoutGrid, List } from "lucide-react";
import { cn } from "../../lib/cn";
import type { EntryView } from "../cards/cardWindow";
import { focusRing } from "../ui/Button";
import { toolbarFieldColours } from "../ui/SearchField";

const VIEWS = [
  { value: "cards", label: "卡片", Glyph: LayoutGrid },
  { value: "list", label: "列表", Glyph: List },
] as const;

/** The switch between the cards and the list, beside the header's fields. */
export function ViewSwitch({ view, onViewChange }: { view: EntryView; onViewChange: (view: EntryView) => void }) {
  return (
    <div
      role="group"
      aria-label="视图"
      className={cn("flex h-10 shrink-0 items-center gap-0.5 rounded-xl p-0.5", toolbarFieldColours)}
    >
      {VIEWS.map(({ value, label, Glyph }) => {
        const chosen = view === value;
        return (
          <button
            key={value}
            type="button"
            aria-pressed={chosen}
            aria-label={label}
            title={label}
            onClick={() => onViewChange(value)}
            className={cn(
              "flex h-8 w-7 items-center justify-center rounded-lg transition-colors",
              focusRing,
              chosen
                ? "bg-white text-sky-700 shadow-sm dark:bg-slate-700 dark:text-sky-300"
                : "text-slate-500 hover:text-slate-900 dark:text-slate-400 dark:hover:text-slate-100",
            )}
          >
            <Glyph className="size-4" aria-hidden="true" />
          </button>
        );
      })}
    </div>
  );
}
