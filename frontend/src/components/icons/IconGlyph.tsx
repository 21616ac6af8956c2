import { cn } from "../../lib/cn";
import { useBuiltinIcon } from "./iconNames";
import { parseIcon } from "./iconString";

/** Places an icon is drawn in, each with its own sizes per icon form. */
export type IconPlace = "tile" | "row" | "groupLabel" | "sidebar" | "pickerCell" | "pickerCurrent";

interface FormClasses {
  custom: string;
  emoji: string;
  builtin: string;
}

/**
 * Sizes per place: "tile" is the 44 px card tile and the 36 px editor tile
 * (the image fills the tile), "row" the 32 px tile of a list row, "groupLabel" the label above a card,
 * "sidebar" a sidebar group row, "pickerCell" and "pickerCurrent" the icon
 * picker's grid and its current-image line.
 */
export const iconPlaceClasses: Readonly<Record<IconPlace, FormClasses>> = {
  tile: { custom: "size-full", emoji: "size-7 text-2xl", builtin: "size-5" },
  row: { custom: "size-full", emoji: "size-6 text-lg", builtin: "size-4" },
  groupLabel: { custom: "size-3.5 rounded-sm", emoji: "size-4 text-sm", builtin: "size-3.5 rounded-sm" },
  sidebar: { custom: "size-4 rounded-sm", emoji: "size-4 text-sm", builtin: "size-4" },
  pickerCell: { custom: "size-5", emoji: "size-5 text-base", builtin: "size-5" },
  pickerCurrent: { custom: "size-7 rounded-lg", emoji: "size-7 text-2xl", builtin: "size-7" },
};

export interface IconGlyphProps {
  /** An icon string: "custom:data:image/…", "emoji:…" or a built-in name. */
  icon: string;
  /** Drawn instead when `icon` is empty, e.g. "Folder" for a group. */
  fallback?: string;
  /** Size and colour classes; they win over those of `place`. */
  className?: string;
  /** Picks the sizes of one place of use for each icon form. */
  place?: IconPlace;
}

/**
 * Draws an icon string in the caller's box: an embedded image scaled to
 * cover it, an emoji centred in it, or a built-in icon (unknown names are
 * drawn as "Terminal").
 */
export function IconGlyph({ icon, fallback, className, place }: IconGlyphProps) {
  const parsed = parseIcon(icon === "" && fallback !== undefined ? fallback : icon);
  const sizes = place ? iconPlaceClasses[place] : undefined;

  switch (parsed.kind) {
    case "custom":
      return (
        <img
          src={parsed.src}
          alt=""
          draggable={false}
          data-icon-form="custom"
          className={cn("shrink-0 object-cover", sizes?.custom, className)}
        />
      );
    case "emoji":
      return (
        <span
          aria-hidden="true"
          data-icon-form="emoji"
          className={cn("inline-flex shrink-0 items-center justify-center leading-none", sizes?.emoji, className)}
        >
          {parsed.emoji}
        </span>
      );
    case "builtin":
      return <BuiltinGlyph name={parsed.name} className={cn("shrink-0", sizes?.builtin, className)} />;
  }
}

/** A built-in icon; an empty box of the same size while its part of the set is loading. */
function BuiltinGlyph({ name, className }: { name: string; className: string }) {
  const Glyph = useBuiltinIcon(name);
  if (!Glyph) {
    return <span aria-hidden="true" data-icon-form="builtin" data-icon-loading="" className={cn("inline-block", className)} />;
  }
  return <Glyph aria-hidden="true" data-icon-form="builtin" strokeWidth={2} className={className} />;
}
