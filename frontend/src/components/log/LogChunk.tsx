import type { ReactNode } from "react";

/**
 * One block of a long log. Off screen it is not laid out and stands in with
 * the height of its lines; once drawn, it keeps its real height.
 */
export function LogChunk({ lines, children }: { lines: number; children: ReactNode }) {
  return (
    <div className="[content-visibility:auto]" style={{ containIntrinsicBlockSize: `auto ${lines}lh` }}>
      {children}
    </div>
  );
}
