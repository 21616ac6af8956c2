import { Fragment, memo, useMemo, useState, type CSSProperties } from "react";
import { cn } from "../../lib/cn";
import { logBlocksOf, type LogBlocks } from "../../store/logBlocks";
import { stderrRangesOfPieces, type Ranges, type StderrMarks } from "../../store/logStreams";
import { LOG_TRUNCATION_MARKER } from "../../store/logText";
import { dropCutSequence, hasTerminalControl, parseAnsiFrom, type AnsiColor, type AnsiLine, type AnsiStyle } from "./ansi";
import { LogChunk } from "./LogChunk";
import { createBlockKeeper, type ShownChunk } from "./logChunks";

// Colours are explicit values, never generated class names: the 16 of the
// palette are CSS variables of the theme (index.css: --ansi-N on the panel,
// --ansi-tile-N and --ansi-on-N on a coloured background), 256-colour and
// true colour are inline RGB.

type Rgb = [number, number, number];

/** The log panel's background in the light and the dark theme (index.css, --ansi-default-bg). */
const PANEL: Record<"light" | "dark", Rgb> = { light: [0xe7, 0xed, 0xf4], dark: [0x0c, 0x13, 0x21] };

const css = (rgb: Rgb) => `rgb(${rgb.join(", ")})`;

function luminance([r, g, b]: Rgb): number {
  const channel = (c: number) => {
    const v = c / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

/** WCAG contrast ratio of two colours, 1–21. */
export function contrast(a: Rgb, b: Rgb): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (hi + 0.05) / (lo + 0.05);
}

/** Least contrast of a true colour on the panel; below it the colour takes a stand-in. */
export const MIN_CONTRAST = 3;

/**
 * A colour that reads on the panel of the theme: the colour itself when it
 * does, else the colour mixed towards black (light theme) or white (dark)
 * just far enough.
 */
export function readableOn(theme: "light" | "dark", rgb: Rgb): Rgb {
  const towards = theme === "light" ? 0 : 255;
  for (let step = 0; step <= 10; step++) {
    const mixed = rgb.map((c) => Math.round(c + ((towards - c) * step) / 10)) as Rgb;
    if (contrast(mixed, PANEL[theme]) >= MIN_CONTRAST) return mixed;
  }
  return [towards, towards, towards];
}

/** The text colour on a background of the given colour when the output sets none. */
function textOn(bg: AnsiColor | "default"): string {
  if (bg === "default") return "var(--ansi-default-bg)";
  if ("index" in bg) return `var(--ansi-on-${bg.index})`;
  return luminance(bg.rgb) > 0.18 ? "#000" : "#fff";
}

/** Class names and inline styles of one styled segment. */
export function segmentStyle(style: AnsiStyle): { className: string; css: CSSProperties } {
  const out: CSSProperties & Record<`--${string}`, string> = {};
  const classes: string[] = [];
  // Reverse video: the background takes the text's colour (the panel's text
  // when there is none) and the text the background's.
  const fg = style.inverse ? style.bg : style.fg;
  const bg: AnsiColor | "default" | undefined = style.inverse ? (style.fg ?? "default") : style.bg;
  if (bg === undefined) {
    if (fg && "index" in fg) out.color = `var(--ansi-${fg.index})`;
    else if (fg) {
      out.color = css(fg.rgb);
      // Too faint for a theme's panel: a stand-in for that theme only.
      for (const theme of ["light", "dark"] as const) {
        const shown = readableOn(theme, fg.rgb);
        if (shown.some((c, i) => c !== fg.rgb[i])) {
          out[`--ansi-${theme}`] = css(shown);
          classes.push(`ansi-fix-${theme}`);
        }
      }
    }
  } else {
    // On a background both colours come from the terminal's own pairs.
    out.backgroundColor =
      bg === "default" ? "var(--ansi-default-fg)" : "index" in bg ? `var(--ansi-tile-${bg.index})` : css(bg.rgb);
    out.color = !fg ? textOn(bg) : "index" in fg ? `var(--ansi-tile-${fg.index})` : css(fg.rgb);
  }
  // Standard error takes its own ink where the output sets no colour of its own.
  if (style.stderr && fg === undefined && bg === undefined) classes.push("log-stderr");
  if (style.bold) classes.push("font-bold");
  if (style.dim) classes.push("opacity-60");
  if (style.italic) classes.push("italic");
  if (style.underline) classes.push("underline");
  return { className: cn(classes), css: out };
}

const isPlain = (style: AnsiStyle) => Object.keys(style).length === 0;

/** Markers that the page and the service put in front of a cut output. */
export const CUT_MARKERS = [LOG_TRUNCATION_MARKER, "\u2026\n"] as const;

/**
 * One block of whole lines, parsed: its lines, whether it ends with a line
 * break, and the style it leaves. A block without any control character
 * that starts unstyled (most output) is not parsed: it is drawn as its text.
 */
interface ParsedBlock {
  /** The styled lines; null for a block drawn as its text. */
  lines: AnsiLine[] | null;
  text: string;
  lineCount: number;
  lineBreakAtEnd: boolean;
  end: AnsiStyle;
}

function parseBlock(text: string, start: AnsiStyle, stderr: Ranges): ParsedBlock {
  const lineBreakAtEnd = text.endsWith("\n");
  if (isPlain(start) && stderr.length === 0 && !hasTerminalControl(text)) {
    let breaks = 0;
    for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) breaks++;
    return { lines: null, text, lineCount: lineBreakAtEnd ? breaks : breaks + 1, lineBreakAtEnd, end: start };
  }
  const { lines, end } = parseAnsiFrom(text, start, stderr);
  // The empty line after the block's last break belongs to the next block.
  if (lineBreakAtEnd) lines.pop();
  return { lines, text, lineCount: lines.length, lineBreakAtEnd, end };
}

/**
 * Terminal output with its colours. Every piece of the child's text becomes a
 * text node (plain or inside a styled span); nothing of it is read as markup.
 * The output is cut into blocks of whole lines (see logChunks); a block whose
 * text and starting style are unchanged keeps its parse, its key and its
 * drawing, so new output costs the blocks it changed.
 */
export function AnsiText({ text, blocks, stderr, className }: LogTextProps) {
  const [keep] = useState(() =>
    createBlockKeeper<AnsiStyle, ParsedBlock>(parseBlock, (block) => block.end, (style) => JSON.stringify(style)),
  );
  // The blocks, when given, are the text: the text itself is not read then.
  const source = blocks ?? text;
  const shown = useMemo(() => keep(shownChunks(source, stderr), {}), [keep, source, stderr]);
  return (
    <pre className={className} data-ansi="on">
      {shown.map((block) => (
        <AnsiBlock key={block.key} block={block.value} />
      ))}
    </pre>
  );
}

/** What the two log views (with and without colours) are given. */
export interface LogTextProps {
  text: string;
  blocks?: LogBlocks | undefined;
  /** Where the output came on standard error (the live log's); drawn in the stderr ink. */
  stderr?: StderrMarks | undefined;
  className?: string;
}

/**
 * The blocks a log view draws of an output (given whole or as blocks): the
 * cut's marker in front of the first, and the rest of an escape sequence
 * that the cut left behind the marker dropped; each with the ranges of its
 * text that came on standard error.
 */
export function shownChunks(output: string | LogBlocks, marks?: StderrMarks): ShownChunk[] {
  const blocks = typeof output === "string" ? logBlocksOf(output) : output;
  const kept = blocks.length - (blocks.cut ? LOG_TRUNCATION_MARKER.length : 0);
  const ranges = stderrRangesOfPieces(
    marks,
    kept,
    blocks.chunks.map((chunk) => chunk.text.length),
  );
  const [first, ...rest] = blocks.chunks;
  if (!first) return blocks.cut ? [{ text: LOG_TRUNCATION_MARKER, lines: 1 }] : [];
  const marker = blocks.cut ? LOG_TRUNCATION_MARKER : "";
  const text = dropCutSequence(marker + first.text, CUT_MARKERS);
  const shownFirst: ShownChunk = { text, lines: first.lines + (blocks.cut ? 1 : 0) };
  const firstRanges = rangesInShownFirst(ranges[0] ?? [], marker, first.text, text);
  if (firstRanges.length > 0) shownFirst.stderr = firstRanges;
  return [
    shownFirst,
    ...rest.map((chunk, i) => (ranges[i + 1]!.length > 0 ? { ...chunk, stderr: ranges[i + 1]! } : chunk)),
  ];
}

/**
 * Ranges of a first block's own text moved into its shown text: `marker`
 * put in front and the rest of a cut escape sequence dropped behind the
 * marker the shown text starts with.
 */
function rangesInShownFirst(ranges: Ranges, marker: string, own: string, shown: string): number[] {
  if (ranges.length === 0) return [];
  const removed = marker.length + own.length - shown.length;
  const startsWith = CUT_MARKERS.find((cut) => (marker + own).startsWith(cut));
  // Where the dropped characters were, in the block's own text.
  const at = (startsWith?.length ?? 0) - marker.length;
  const moved = (p: number) =>
    p <= at ? p + marker.length : p >= at + removed ? p + marker.length - removed : at + marker.length;
  const out: number[] = [];
  for (let i = 0; i < ranges.length; i += 2) {
    const start = moved(ranges[i]!);
    const end = moved(ranges[i + 1]!);
    if (end > start) out.push(start, end);
  }
  return out;
}

const AnsiBlock = memo(function AnsiBlock({ block }: { block: ParsedBlock }) {
  const { lines } = block;
  return (
    <LogChunk lines={block.lineCount}>
      {lines === null
        ? block.text
        : lines.map((line, n) => (
            <Fragment key={n}>
              {n > 0 ? "\n" : null}
              <AnsiLineView line={line} />
            </Fragment>
          ))}
      {lines !== null && block.lineBreakAtEnd ? "\n" : null}
    </LogChunk>
  );
});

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
