import { memo, useMemo, useState } from "react";
import { dropCutSequence, plainTerminalText } from "./ansi";
import { CUT_MARKERS } from "./AnsiText";
import { LogChunk } from "./LogChunk";
import { createBlockKeeper, splitIntoChunks } from "./logChunks";

/**
 * Output without its colours, as a terminal would show it (no escape
 * sequences; a carriage return overwrites its line), in blocks of whole lines
 * that stay drawn while their text is unchanged (see logChunks).
 */
export function PlainLogText({ text, className }: { text: string; className?: string }) {
  const [keep] = useState(() => createBlockKeeper<null, string>((block) => block, () => null, () => ""));
  const blocks = useMemo(
    () => keep(splitIntoChunks(plainTerminalText(dropCutSequence(text, CUT_MARKERS))), null),
    [keep, text],
  );
  return (
    <pre className={className}>
      {blocks.map((block) => (
        <PlainBlock key={block.key} text={block.value} lines={block.lines} />
      ))}
    </pre>
  );
}

const PlainBlock = memo(function PlainBlock({ text, lines }: { text: string; lines: number }) {
  return <LogChunk lines={lines}>{text}</LogChunk>;
});
