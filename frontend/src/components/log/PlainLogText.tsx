import { memo, useMemo, useState } from "react";
import type { Ranges } from "../../store/logStreams";
import { parseAnsiFrom, plainTerminalText } from "./ansi";
import { shownChunks, type LogTextProps } from "./AnsiText";
import { LogChunk } from "./LogChunk";
import { createBlockKeeper } from "./logChunks";

/** A piece of a block's shown text and whether it came on standard error. */
type PlainPiece = { text: string; stderr: boolean };

/**
 * A block as plain text: its text as a terminal would show it, or, when part
 * of it came on standard error, that text in pieces of one stream each.
 */
function plainBlock(text: string, _start: null, stderr: Ranges): string | PlainPiece[] {
  if (stderr.length === 0) return plainTerminalText(text);
  const { lines } = parseAnsiFrom(text, {}, stderr);
  const pieces: PlainPiece[] = [];
  const add = (piece: string, fromStderr: boolean) => {
    const last = pieces.at(-1);
    if (last && last.stderr === fromStderr) last.text += piece;
    else pieces.push({ text: piece, stderr: fromStderr });
  };
  lines.forEach((line, n) => {
    // A line break goes with the line it ends.
    if (n > 0) add("\n", pieces.at(-1)?.stderr ?? false);
    for (const segment of line) add(segment.text, !!segment.style.stderr);
  });
  return pieces;
}

/**
 * Output without its colours, as a terminal would show it (no escape
 * sequences; a carriage return overwrites its line), in blocks of whole lines
 * that stay drawn while their text is unchanged (see logChunks); what came on
 * standard error in the stderr ink.
 */
export function PlainLogText({ text, blocks, stderr, className }: LogTextProps) {
  const [keep] = useState(() => createBlockKeeper<null, string | PlainPiece[]>(plainBlock, () => null, () => ""));
  // The blocks, when given, are the text: the text itself is not read then.
  const source = blocks ?? text;
  const shown = useMemo(() => keep(shownChunks(source, stderr), null), [keep, source, stderr]);
  return (
    <pre className={className}>
      {shown.map((block) => (
        <PlainBlock key={block.key} value={block.value} lines={block.lines} />
      ))}
    </pre>
  );
}

const PlainBlock = memo(function PlainBlock({ value, lines }: { value: string | PlainPiece[]; lines: number }) {
  return (
    <LogChunk lines={lines}>
      {typeof value === "string"
        ? value
        : value.map((piece, k) =>
            piece.stderr ? (
              <span key={k} className="log-stderr">
                {piece.text}
              </span>
            ) : (
              piece.text
            ),
          )}
    </LogChunk>
  );
});
