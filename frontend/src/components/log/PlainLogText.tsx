import { useMemo } from "react";
import { dropCutSequence, plainTerminalText } from "./ansi";
import { CUT_MARKERS } from "./AnsiText";
import { LogChunk } from "./LogChunk";
import { splitIntoChunks } from "./logChunks";

/**
 * Output without its colours, as a terminal would show it (no escape
 * sequences; a carriage return overwrites its line), in blocks of whole lines
 * (see logChunks).
 */
export function PlainLogText({ text, className }: { text: string; className?: string }) {
  const chunks = useMemo(() => splitIntoChunks(plainTerminalText(dropCutSequence(text, CUT_MARKERS))), [text]);
  return (
    <pre className={className}>
      {chunks.map((chunk, index) => (
        <LogChunk key={index} lines={chunk.lines}>
          {chunk.text}
        </LogChunk>
      ))}
    </pre>
  );
}
