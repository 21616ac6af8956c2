import { useMemo } from "react";
import { LogChunk } from "./LogChunk";
import { splitIntoChunks } from "./logChunks";

/** Output as it came, in blocks of whole lines (see logChunks). */
export function PlainLogText({ text, className }: { text: string; className?: string }) {
  const chunks = useMemo(() => splitIntoChunks(text), [text]);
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
