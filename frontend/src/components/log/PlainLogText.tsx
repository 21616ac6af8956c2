import { memo, useMemo, useState } from "react";
import type { LogBlocks } from "../../store/logBlocks";
import { plainTerminalText } from "./ansi";
import { shownChunks } from "./AnsiText";
import { LogChunk } from "./LogChunk";
import { createBlockKeeper } from "./logChunks";

/**
 * Output without its colours, as a terminal would show it (no escape
 * sequences; a carriage return overwrites its line), in blocks of whole lines
 * that stay drawn while their text is unchanged (see logChunks).
 */
export function PlainLogText({ text, blocks, className }: { text: string; blocks?: LogBlocks; className?: string }) {
  const [keep] = useState(() => createBlockKeeper<null, string>(plainTerminalText, () => null, () => ""));
  // The blocks, when given, are the text: the text itself is not read then.
  const source = blocks ?? text;
  const shown = useMemo(() => keep(shownChunks(source), null), [keep, source]);
  return (
    <pre className={className}>
      {shown.map((block) => (
        <PlainBlock key={block.key} text={block.value} lines={block.lines} />
      ))}
    </pre>
  );
}

const PlainBlock = memo(function PlainBlock({ text, lines }: { text: string; lines: number }) {
  return <LogChunk lines={lines}>{text}</LogChunk>;
});
