// Terminal output as styled text: SGR sequences become styles of segments,
// every other control sequence is dropped, and a carriage return that is not
// part of a line break goes back to the start of the line, so that a progress
// bar overwrites itself. The result is plain data (text and style per
// segment); views render it as text, never as markup.

/** A colour: an index 0–15 of the theme's palette, or an RGB triple. */
export type AnsiColor = { index: number } | { rgb: [number, number, number] };

export interface AnsiStyle {
  fg?: AnsiColor;
  bg?: AnsiColor;
  bold?: boolean;
  dim?: boolean;
  italic?: boolean;
  underline?: boolean;
  /** Reverse video: foreground and background swapped. */
  inverse?: boolean;
  /**
   * Written on standard error. Not a terminal attribute: only the segments
   * of a parse carry it, from the ranges it was given; it never carries over
   * to the next piece of output.
   */
  stderr?: boolean;
}

export interface AnsiSegment {
  text: string;
  style: AnsiStyle;
}

/** One line of output, without its line break. */
export type AnsiLine = AnsiSegment[];

const ESC = "\x1b";
const BEL = "\x07";

/** The RGB value of a colour 16–255 of the 256-colour table. */
export function xterm256(index: number): [number, number, number] {
  if (index >= 232) {
    const level = 8 + (index - 232) * 10;
    return [level, level, level];
  }
  const cube = index - 16;
  const step = (n: number) => (n === 0 ? 0 : 55 + n * 40);
  return [step(Math.floor(cube / 36)), step(Math.floor(cube / 6) % 6), step(cube % 6)];
}

function byte(value: number | undefined): number | null {
  return value !== undefined && Number.isInteger(value) && value >= 0 && value <= 255 ? value : null;
}

/**
 * An extended colour after 38 or 48: "5;n" or "2;r;g;b". Answers the colour
 * (or null when it is malformed) and how many parameters it used.
 */
function extendedColor(params: number[], at: number): [AnsiColor | null, number] {
  const mode = params[at];
  if (mode === 5) {
    const n = byte(params[at + 1]);
    if (n === null) return [null, 2];
    return [n < 16 ? { index: n } : { rgb: xterm256(n) }, 2];
  }
  if (mode === 2) {
    const r = byte(params[at + 1]);
    const g = byte(params[at + 2]);
    const b = byte(params[at + 3]);
    return [r === null || g === null || b === null ? null : { rgb: [r, g, b] }, 4];
  }
  return [null, 1];
}

/** Applies the parameters of one SGR sequence ("ESC [ … m"); unknown codes change nothing. */
export function applySgr(style: AnsiStyle, paramText: string): AnsiStyle {
  // Colon-separated sub-parameters (38:2::r:g:b) are read like semicolons.
  const params = paramText === "" ? [0] : paramText.split(/[;:]/).map((p) => (p === "" ? 0 : Number(p)));
  let next: AnsiStyle = { ...style };
  for (let i = 0; i < params.length; i++) {
    const code = params[i]!;
    if (code === 0) next = {};
    else if (code === 1) next.bold = true;
    else if (code === 2) next.dim = true;
    else if (code === 3) next.italic = true;
    else if (code === 4) next.underline = true;
    else if (code === 7) next.inverse = true;
    else if (code === 22) {
      delete next.bold;
      delete next.dim;
    } else if (code === 23) delete next.italic;
    else if (code === 24) delete next.underline;
    else if (code === 27) delete next.inverse;
    else if (code >= 30 && code <= 37) next.fg = { index: code - 30 };
    else if (code >= 90 && code <= 97) next.fg = { index: code - 90 + 8 };
    else if (code >= 40 && code <= 47) next.bg = { index: code - 40 };
    else if (code >= 100 && code <= 107) next.bg = { index: code - 100 + 8 };
    else if (code === 39) delete next.fg;
    else if (code === 49) delete next.bg;
    else if (code === 38 || code === 48) {
      const [color, used] = extendedColor(params, i + 1);
      if (color) next[code === 38 ? "fg" : "bg"] = color;
      i += used;
    }
  }
  return next;
}

const sameColor = (a: AnsiColor | undefined, b: AnsiColor | undefined) =>
  JSON.stringify(a) === JSON.stringify(b);

function sameStyle(a: AnsiStyle, b: AnsiStyle): boolean {
  return (
    !!a.bold === !!b.bold &&
    !!a.dim === !!b.dim &&
    !!a.italic === !!b.italic &&
    !!a.underline === !!b.underline &&
    !!a.inverse === !!b.inverse &&
    !!a.stderr === !!b.stderr &&
    sameColor(a.fg, b.fg) &&
    sameColor(a.bg, b.bg)
  );
}

/** Builds one line; writes go to the cursor, which a carriage return puts back to the start. */
class LineBuilder {
  private segments: AnsiSegment[] = [];
  private length = 0; // in code points
  private cursor = 0;

  write(text: string, style: AnsiStyle): void {
    if (text === "") return;
    if (this.cursor === this.length) {
      this.append(text, style);
      return;
    }
    // Overwrite from the cursor: one cell per code point.
    const cells = this.cells();
    let at = this.cursor;
    for (const char of text) {
      cells[at] = { text: char, style };
      at++;
    }
    this.segments = [];
    this.length = 0;
    for (const cell of cells) this.append(cell.text, cell.style);
    this.cursor = at;
  }

  carriageReturn(): void {
    this.cursor = 0;
  }

  backspace(): void {
    if (this.cursor > 0) this.cursor--;
  }

  finish(): AnsiLine {
    return this.segments;
  }

  private append(text: string, style: AnsiStyle): void {
    const last = this.segments.at(-1);
    if (last && sameStyle(last.style, style)) last.text += text;
    else this.segments.push({ text, style });
    const count = [...text].length;
    this.length += count;
    this.cursor = this.length;
  }

  private cells(): AnsiSegment[] {
    const cells: AnsiSegment[] = [];
    for (const segment of this.segments) {
      for (const char of segment.text) cells.push({ text: char, style: segment.style });
    }
    return cells;
  }
}

/**
 * Where the escape sequence starting at `at` (an ESC) ends, exclusive; -1
 * when the text ends before the sequence does (its rest is still to come).
 * Also answers the SGR parameters when it is one.
 */
function scanEscape(text: string, at: number): { end: number; sgr: string | null } {
  const kind = text[at + 1];
  if (kind === undefined) return { end: -1, sgr: null };
  if (kind === "[") {
    // CSI: parameter bytes 0x30–0x3F, intermediate bytes 0x20–0x2F, a final byte 0x40–0x7E.
    let i = at + 2;
    while (i < text.length && text.charCodeAt(i) >= 0x30 && text.charCodeAt(i) <= 0x3f) i++;
    const paramsEnd = i;
    while (i < text.length && text.charCodeAt(i) >= 0x20 && text.charCodeAt(i) <= 0x2f) i++;
    if (i >= text.length) return { end: -1, sgr: null };
    const final = text.charCodeAt(i);
    if (final < 0x40 || final > 0x7e) return { end: i, sgr: null }; // malformed: drop what was read
    const params = text.slice(at + 2, paramsEnd);
    const isSgr = text[i] === "m" && paramsEnd === i && /^[0-9;:]*$/.test(params);
    return { end: i + 1, sgr: isSgr ? params : null };
  }
  if (kind === "]" || kind === "P" || kind === "_" || kind === "^" || kind === "X") {
    // OSC (titles, hyperlinks) and other strings: up to BEL or ESC \.
    for (let i = at + 2; i < text.length; i++) {
      if (text[i] === BEL) return { end: i + 1, sgr: null };
      if (text[i] === ESC) {
        if (i + 1 >= text.length) return { end: -1, sgr: null };
        if (text[i + 1] === "\\") return { end: i + 2, sgr: null };
      }
    }
    return { end: -1, sgr: null };
  }
  // Two- and three-byte escapes: ESC ( B, ESC = and the like.
  if (kind >= " " && kind <= "/") {
    if (at + 2 >= text.length) return { end: -1, sgr: null };
    return { end: at + 3, sgr: null };
  }
  return { end: at + 2, sgr: null };
}

/**
 * A fragment of an escape sequence left at the front of a text whose
 * beginning was cut: "[31m", "1;31m", "2K". Only letters count as final
 * bytes here, so that text such as "[2024]" is left alone.
 */
const CUT_SEQUENCE = /^(?:\[[0-?]*[ -/]*[A-Za-z]|[0-9;:]+[A-Za-z])/;

/**
 * Drops the rest of an escape sequence that a cut left at the start of text,
 * right behind one of the given truncation markers.
 */
export function dropCutSequence(text: string, markers: readonly string[]): string {
  for (const marker of markers) {
    if (text.startsWith(marker)) {
      // Nothing to drop (the usual case) answers the text itself, not a copy.
      const rest = text.slice(marker.length);
      const cut = CUT_SEQUENCE.exec(rest);
      return cut ? marker + rest.slice(cut[0].length) : text;
    }
  }
  return text;
}

/**
 * Splits terminal output into styled lines. A sequence that the text ends in
 * the middle of, and a carriage return at its very end, are held back: the
 * next chunk of output completes them.
 */
export function parseAnsi(text: string): AnsiLine[] {
  return parseAnsiFrom(text, {}).lines;
}

/**
 * parseAnsi for a piece of output whose earlier part left `start` as the
 * style; also answers the style at its end. The characters within `stderr`
 * (UTF-16 ranges of the text, start, end, start, end…) come out in
 * segments marked `stderr`.
 */
export function parseAnsiFrom(
  text: string,
  start: AnsiStyle,
  stderr: readonly number[] = [],
): { lines: AnsiLine[]; end: AnsiStyle } {
  const lines: AnsiLine[] = [];
  let line = new LineBuilder();
  let style: AnsiStyle = start;
  let plainStart = 0;
  let i = 0;
  // The next range that does not end before the text written next.
  let range = 0;
  const write = (from: number, to: number) => {
    while (from < to) {
      while (range < stderr.length && stderr[range + 1]! <= from) range += 2;
      const inRange = range < stderr.length && stderr[range]! <= from;
      const until = range >= stderr.length ? to : Math.min(to, inRange ? stderr[range + 1]! : stderr[range]!);
      line.write(text.slice(from, until), inRange ? { ...style, stderr: true } : style);
      from = until;
    }
  };
  const flushPlain = (end: number) => {
    if (end > plainStart) write(plainStart, end);
  };
  while (i < text.length) {
    const c = text.charCodeAt(i);
    if (c >= 0x20 && c !== 0x7f) {
      i++;
      continue;
    }
    flushPlain(i);
    const char = text[i]!;
    if (char === ESC) {
      const { end, sgr } = scanEscape(text, i);
      if (end < 0) {
        i = text.length; // incomplete: wait for the rest
        plainStart = i;
        break;
      }
      if (sgr !== null) style = applySgr(style, sgr);
      i = end;
    } else if (char === "\n") {
      lines.push(line.finish());
      line = new LineBuilder();
      i++;
    } else if (char === "\r") {
      if (text[i + 1] === "\n") {
        // A line break written as CR LF.
      } else if (i + 1 < text.length) {
        line.carriageReturn();
      }
      i++;
    } else if (char === "\t") {
      write(i, i + 1);
      i++;
    } else if (char === "\b") {
      line.backspace();
      i++;
    } else {
      i++; // other control characters are not shown
    }
    plainStart = i;
  }
  flushPlain(text.length);
  lines.push(line.finish());
  return { lines, end: style };
}

/** Characters that make output more than plain lines: escapes, carriage returns and other controls. */
const TERMINAL_CONTROL = /[\x00-\x08\x0b-\x1f\x7f]/;

/** Whether the text holds a control character other than a line feed and a tab (escape, carriage return, …). */
export const hasTerminalControl = (text: string): boolean => TERMINAL_CONTROL.test(text);

/**
 * Terminal output as the plain text a terminal would show, without colours:
 * the lines of parseAnsi (no escape sequence, a carriage return overwriting
 * its line). Text with no control characters comes back as it is.
 */
export function plainTerminalText(text: string): string {
  if (!TERMINAL_CONTROL.test(text)) return text;
  return parseAnsi(text)
    .map((line) => line.map((segment) => segment.text).join(""))
    .join("\n");
}
