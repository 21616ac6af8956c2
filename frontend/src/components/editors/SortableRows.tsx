import { closestCenter, DndContext, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { ArrowDown, ArrowUp, GripVertical, Plus, X } from "lucide-react";
import { useLayoutEffect, useRef, type ComponentProps, type KeyboardEvent, type ReactNode, type Ref } from "react";
import { cn } from "../../lib/cn";
import { rowControlLabels } from "../../texts";
import { dragIds, movedItemIds, useSortableItem, useSortSensors } from "../dnd/sortable";
import { Button } from "../ui/Button";

/** A row of an editor's list with the key that keeps its place and its fields across moves. */
export interface Row<T> {
  key: number;
  value: T;
}

let lastKey = 0;
/** A key no other row of this page has. */
export const newRowKey = () => ++lastKey;

export const rowsOf = <T,>(values: readonly T[]): Row<T>[] => values.map((value) => ({ key: newRowKey(), value }));

/** The list with the row at `from` moved to `to`. */
export function moveRow<T>(rows: readonly Row<T>[], from: number, to: number): Row<T>[] {
  if (from === to || to < 0 || to >= rows.length) return [...rows];
  const next = [...rows];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved!);
  return next;
}

export interface SortableRowsProps<T> {
  /** The section's heading, also the name of its rows ("运行参数 2"). */
  title: string;
  addLabel: string;
  rows: readonly Row<T>[];
  onRowsChange(rows: Row<T>[]): void;
  /** A new row's fields. */
  blank(): T;
  /** How the row's controls name it: its name, or the section and its place. */
  rowName(value: T, index: number): string;
  /** Each row's refusal, "" when none. */
  errors: readonly string[];
  /** The row's fields; `first` is given to the field that takes focus for a new row. */
  children(row: Row<T>, index: number, first: { autoFocus: boolean }): ReactNode;
}

/**
 * An editor's ordered list of rows: a row is added at the end (its first
 * field takes the focus), removed with its cross, and moved by its grip with
 * the pointer or, with the keyboard, by its arrow buttons or Alt+Up/Down
 * anywhere in the row (focus stays where it was). A row's error is drawn
 * under it.
 */
export function SortableRows<T>({ title, addLabel, rows, onRowsChange, blank, rowName, errors, children }: SortableRowsProps<T>) {
  const sensors = useSortSensors();
  const added = useRef<number | null>(null);
  const listRef = useRef<HTMLOListElement>(null);
  const addRef = useRef<HTMLButtonElement>(null);
  // The element that had focus when a row moved or went: given the focus back after the change is drawn.
  const refocus = useRef<{ element: HTMLElement | null; fallback: () => HTMLElement | null } | null>(null);

  useLayoutEffect(() => {
    const wanted = refocus.current;
    refocus.current = null;
    if (!wanted) return;
    const { element } = wanted;
    const target =
      element?.isConnected && !(element as HTMLButtonElement).disabled ? element : wanted.fallback();
    if (target && document.activeElement !== target) target.focus();
  });

  const move = (from: number, to: number, fallback: () => HTMLElement | null = () => null) => {
    if (to < 0 || to >= rows.length) return;
    refocus.current = { element: document.activeElement as HTMLElement | null, fallback };
    onRowsChange(moveRow(rows, from, to));
  };

  const remove = (index: number) => {
    refocus.current = {
      element: null,
      fallback: () => {
        const buttons = listRef.current?.querySelectorAll<HTMLElement>("[data-row-remove]");
        return buttons?.[Math.min(index, buttons.length - 1)] ?? addRef.current;
      },
    };
    onRowsChange(rows.filter((_, place) => place !== index));
  };

  const add = () => {
    const key = newRowKey();
    added.current = key;
    onRowsChange([...rows, { key, value: blank() }]);
  };

  const drop = ({ active, over }: DragEndEvent) => {
    const keys = movedItemIds(
      rows.map((row) => row.key),
      "row",
      active,
      over,
    );
    if (keys) onRowsChange(keys.map((key) => rows.find((row) => row.key === key)!));
  };

  return (
    <section aria-label={title} className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-3">
        <h3 className="text-sm font-medium text-slate-800 dark:text-slate-100">{title}</h3>
        <Button ref={addRef} type="button" variant="secondary" size="sm" onClick={add}>
          <Plus className="size-4" aria-hidden="true" />
          {addLabel}
        </Button>
      </div>
      {rows.length > 0 ? (
        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={drop}>
          <SortableContext items={dragIds("row", rows.map((row) => row.key))} strategy={verticalListSortingStrategy}>
            <ol ref={listRef} className="flex flex-col gap-2">
              {rows.map((row, index) => (
                <SortableRow
                  key={row.key}
                  rowKey={row.key}
                  name={rowName(row.value, index)}
                  label={`${title} ${index + 1}`}
                  first={index === 0}
                  last={index === rows.length - 1}
                  error={errors[index] ?? ""}
                  onMove={(by, fallback) => move(index, index + by, fallback)}
                  onRemove={() => remove(index)}
                >
                  {children(row, index, { autoFocus: added.current === row.key })}
                </SortableRow>
              ))}
            </ol>
          </SortableContext>
        </DndContext>
      ) : null}
    </section>
  );
}

interface SortableRowProps {
  rowKey: number;
  name: string;
  label: string;
  first: boolean;
  last: boolean;
  error: string;
  onMove(by: -1 | 1, fallback: () => HTMLElement | null): void;
  onRemove(): void;
  children: ReactNode;
}

function SortableRow({ rowKey, name, label, first, last, error, onMove, onRemove, children }: SortableRowProps) {
  const drag = useSortableItem("row", rowKey);
  const controls = rowControlLabels(name);
  const rowRef = useRef<HTMLLIElement | null>(null);
  const other = (which: "up" | "down") => () => rowRef.current?.querySelector<HTMLElement>(`[data-row-move=${which}]`) ?? null;

  const keyDown = (event: KeyboardEvent<HTMLLIElement>) => {
    if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
    // An open list of a select inside the row keeps its own keys.
    if ((event.target as HTMLElement).closest("[role=listbox]")) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.key === "ArrowUp" && !first) onMove(-1, other("down"));
    if (event.key === "ArrowDown" && !last) onMove(1, other("up"));
  };

  return (
    <li
      ref={(node) => {
        rowRef.current = node;
        drag.setNodeRef(node);
      }}
      style={drag.style}
      role="group"
      aria-label={label}
      aria-keyshortcuts="Alt+ArrowUp Alt+ArrowDown"
      data-row-key={rowKey}
      // Before the row's controls see it: a select's trigger would open its list on Alt+arrow.
      onKeyDownCapture={keyDown}
      className={cn(
        "relative rounded-xl border border-slate-200 bg-slate-50/70 p-2.5 dark:border-slate-700 dark:bg-slate-800/40",
        error && "border-red-300 dark:border-red-500/50",
        drag.dragging && "z-10 opacity-60 shadow-lg",
      )}
    >
      <div className="flex items-start gap-1.5">
        <Button
          type="button"
          variant="quiet"
          size="icon"
          ref={drag.setHandleRef as Ref<HTMLButtonElement>}
          {...drag.attributes}
          {...drag.listeners}
          aria-label={controls.drag}
          className="mt-5 size-8 shrink-0 cursor-grab touch-none"
        >
          <GripVertical className="size-4" aria-hidden="true" />
        </Button>
        <div className="min-w-0 flex-1">{children}</div>
        <div className="mt-5 flex shrink-0 items-center">
          <RowButton label={controls.up} disabled={first} data-row-move="up" onClick={() => onMove(-1, other("down"))}>
            <ArrowUp className="size-4" aria-hidden="true" />
          </RowButton>
          <RowButton label={controls.down} disabled={last} data-row-move="down" onClick={() => onMove(1, other("up"))}>
            <ArrowDown className="size-4" aria-hidden="true" />
          </RowButton>
          <RowButton label={controls.remove} data-row-remove="" onClick={onRemove}>
            <X className="size-4" aria-hidden="true" />
          </RowButton>
        </div>
      </div>
      {error ? (
        <p role="alert" className="mt-1.5 pl-10 text-xs text-red-700 dark:text-red-400">
          {error}
        </p>
      ) : null}
    </li>
  );
}

/** One of a row's small buttons at its end: a glyph with its accessible label. */
function RowButton({
  label,
  children,
  ...props
}: { label: string; children: ReactNode } & Omit<ComponentProps<typeof Button>, "aria-label" | "children">) {
  return (
    <Button type="button" variant="quiet" size="icon" className="size-8" aria-label={label} {...props}>
      {children}
    </Button>
  );
}
