import { Search, X } from "lucide-react";
import { useCallback, useRef, type ComponentProps } from "react";
import { cn } from "../../lib/cn";
import { Button, focusRing } from "./Button";

/** The colours of a field in the main header's toolbar (the search and the sort select). */
export const toolbarFieldColours = cn(
  "border border-slate-300/70 bg-surface-search/80 transition-colors dark:border-slate-700/70 dark:bg-slate-800/70",
  focusRing,
);

const looks = {
  /** Like the other fields of a dialog. */
  field: {
    input: "field-input field-input-with-icon",
    inputWithClear: "pr-10",
    glass: "left-3.5",
    clear: "right-2 size-7",
    cross: "size-4",
  },
  /** In the main header, beside the sort select. */
  toolbar: {
    input: cn(
      "h-10 w-full rounded-xl pr-3 pl-9 text-sm placeholder:text-slate-400",
      toolbarFieldColours,
      "focus:bg-surface-search-focus dark:focus:bg-slate-800",
    ),
    inputWithClear: "pr-8",
    glass: "left-3",
    clear: "right-1.5 size-6 rounded-md hover:bg-slate-200/70",
    cross: "size-3.5",
  },
};

export interface SearchFieldProps extends Omit<ComponentProps<"input">, "value" | "onChange" | "type"> {
  value: string;
  onValueChange(value: string): void;
  /** Name of the button that empties the field (and keeps focus in it) while it holds text; no button without it. */
  clearLabel?: string;
  look?: keyof typeof looks;
  /** Classes of the box around the field (its width and place). */
  className?: string;
}

/** A text field for a search: the glass in front and, when asked for, the button that empties it. */
export function SearchField({
  value,
  onValueChange,
  clearLabel,
  look = "field",
  className,
  ref,
  ...inputProps
}: SearchFieldProps) {
  const own = useRef<HTMLInputElement | null>(null);
  const setRef = useCallback(
    (node: HTMLInputElement | null) => {
      own.current = node;
      if (typeof ref === "function") ref(node);
      else if (ref) ref.current = node;
    },
    [ref],
  );
  const style = looks[look];
  const clearable = clearLabel !== undefined && value !== "";

  return (
    <div className={cn("relative", className)}>
      <Search
        className={cn("pointer-events-none absolute top-1/2 size-4 -translate-y-1/2 text-slate-400", style.glass)}
        aria-hidden="true"
      />
      <input
        {...inputProps}
        ref={setRef}
        type="text"
        value={value}
        onChange={(event) => onValueChange(event.target.value)}
        className={cn(style.input, clearable && style.inputWithClear)}
      />
      {clearable ? (
        <Button
          type="button"
          variant="quiet"
          size="icon"
          aria-label={clearLabel}
          title={clearLabel}
          onClick={() => {
            onValueChange("");
            own.current?.focus();
          }}
          className={cn("absolute top-1/2 -translate-y-1/2", style.clear)}
        >
          <X className={style.cross} aria-hidden="true" />
        </Button>
      ) : null}
    </div>
  );
}
