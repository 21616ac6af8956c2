import { Fragment, useMemo, type CSSProperties } from "react";
import { cn } from "../../lib/cn";
import { LOG_TRUNCATION_MARKER } from "../../store/logText";
import { dropCutSequence, parseAnsi, type AnsiColor, type AnsiLine, type AnsiStyle } from "./ansi";
import { LogChunk } from "./LogChunk";
import { groupLines } from "./logChunks";

// The 16 colours, chosen to read well on the light and on the dark log panel:
// "black" and "white" turn into greys that keep their contrast in both.
const FOREGROUND = [
  "text-slate-900 dark:text-slate-400",
  "text-red-700 dark:text-red-400",
  "text-emerald-700 dark:text-emerald-400",
  "text-amber-700 dark:text-amber-300",
  "text-blue-700 dark:text-blue-400",
  "text-fuchsia-700 dark:text-fuchsia-400",
  "text-cyan-700 dark:text-cyan-400",
  "text-slate-500 dark:text-slate-200",
  "text-slate-500 dark:text-slate-500",
  "text-red-600 dark:text-red-300",
  "text-emerald-600 dark:text-emerald-300",
  "text-amber-600 dark:text-amber-200",
  "text-blue-600 dark:text-blue-300",
  "text-fuchsia-600 dark:text-fuchsia-300",
  "text-cyan-600 dark:text-cyan-300",
  "text-slate-400 dark:text-white",
] as const;

const BACKGROUND = [
  "bg-slate-800 text-slate-100 dark:bg-black",
  "bg-red-200 dark:bg-red-900/70",
  "bg-emerald-200 dark:bg-emerald-900/70",
  "bg-amber-200 dark:bg-amber-900/70",
  "bg-blue-200 dark:bg-blue-900/70",
  "bg-fuchsia-200 dark:bg-fuchsia-900/70",
  "bg-cyan-200 dark:bg-cyan-900/70",
  "bg-slate-200 dark:bg-slate-600",
  "bg-slate-400 dark:bg-slate-700",
  "bg-red-300 dark:bg-red-800",
  "bg-emerald-300 dark:bg-emerald-800",
  "bg-amber-300 dark:bg-amber-800",
  "bg-blue-300 dark:bg-blue-800",
  "bg-fuchsia-300 dark:bg-fuchsia-800",
  "bg-cyan-300 dark:bg-cyan-800",
  "bg-white text-slate-900 dark:bg-slate-300",
] as const;

const rgb = (color: AnsiColor) => ("rgb" in color ? `rgb(${color.rgb.join(", ")})` : undefined);

/** Class names and inline colours of one styled segment. */
export function segmentStyle(style: AnsiStyle): { className: string; css: CSSProperties } {
  const css: CSSProperties = {};
  const classes: string[] = [];
  if (style.fg) {
    if ("index" in style.fg) classes.push(FOREGROUND[style.fg.index]!);
    else css.color = rgb(style.fg);
  }
  if (style.bg) {
    if ("index" in style.bg) classes.push(BACKGROUND[style.bg.index]!);
    else css.backgroundColor = rgb(style.bg);
  }
  if (style.bold) classes.push("font-bold");
  if (style.dim) classes.push("opacity-60");
  if (style.italic) classes.push("italic");
  if (style.underline) classes.push("underline");
  return { className: cn(classes), css };
}

const isPlain = (style: AnsiStyle) => Object.keys(style).length === 0;

/** Markers that the page and the service put in front of a cut output. */
const CUT_MARKERS = [LOG_TRUNCATION_MARKER, "\u2026\n"] as const;

/**
 * Terminal output with its colours. Every piece of the child's text becomes a
 * text node (plain or inside a styled span); nothing of it is read as markup.
 */
export function AnsiText({ text, className }: { text: string; className?: string }) {
  const lines = useMemo(() => parseAnsi(dropCutSequence(text, CUT_MARKERS)), [text]);
  const ends = useMemo(() => groupLines(lines.map(lineLength)), [lines]);
  return (
    <pre className={className} data-ansi="on">
      {ends.map((end, chunk) => {
        const start = chunk === 0 ? 0 : ends[chunk - 1]!;
        return (
          <LogChunk key={chunk} lines={end - start}>
            {lines.slice(start, end).map((line, n) => (
              <Fragment key={n}>
                {n > 0 ? "\n" : null}
                <AnsiLineView line={line} />
              </Fragment>
            ))}
            {end < lines.length ? "\n" : null}
          </LogChunk>
        );
      })}
    </pre>
  );
}

const lineLength = (line: AnsiLine) => line.reduce((sum, segment) => sum + segment.text.length, 0);

function AnsiLineView({ line }: { line: AnsiLine }) {
  return line.map((segment, k) => {
    if (isPlain(segment.style)) return <Fragment key={k}>{segment.text}</Fragment>;
    const { className: styleClass, css } = segmentStyle(segment.style);
    return (
      <span key={k} className={styleClass || undefined} style={css}>
        {segment.text}
      </span>
    );
  });
}
