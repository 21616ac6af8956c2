import type { ElementType } from "react";
import { cn } from "../../lib/cn";

export interface CutTextProps {
  text: string;
  /** The element drawn; a span unless told otherwise. */
  as?: ElementType;
  className?: string;
}

/**
 * A name on one line, cut with an ellipsis when it does not fit. The whole
 * text stays in the element (what assistive technology reads) and shows on
 * hover; the text takes its own direction, so a right-to-left name keeps its
 * first word and puts its ellipsis at its own end.
 */
export function CutText({ text, as: Element = "span", className }: CutTextProps) {
  return (
    <Element dir="auto" title={text} className={cn("truncate", className)}>
      {text}
    </Element>
  );
}
