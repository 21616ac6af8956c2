// The three forms of an icon string, as stored in a group's or an entry's
// `icon` field: an embedded image, an emoji, or the name of a built-in icon.

/** Prefix of an embedded image; the rest is a data URL. */
export const CUSTOM_ICON_PREFIX = "custom:";
/** What an embedded image must start with to count as one. */
export const CUSTOM_IMAGE_MARK = "custom:data:image/";
/** Prefix of an emoji icon; the rest is the emoji text. */
export const EMOJI_ICON_PREFIX = "emoji:";

/** Icon of a group that has none. */
export const DEFAULT_GROUP_ICON = "Folder";
/** Icon of an entry that has none; also what unknown names are drawn as. */
export const DEFAULT_ENTRY_ICON = "Terminal";

export type ParsedIcon =
  | { kind: "custom"; src: string }
  | { kind: "emoji"; emoji: string }
  | { kind: "builtin"; name: string };

/** Reads an icon string; the forms are tested in the order custom image, emoji, built-in name. */
export function parseIcon(icon: string): ParsedIcon {
  if (icon.startsWith(CUSTOM_IMAGE_MARK)) return { kind: "custom", src: icon.slice(CUSTOM_ICON_PREFIX.length) };
  if (icon.startsWith(EMOJI_ICON_PREFIX) && icon.length > EMOJI_ICON_PREFIX.length) {
    return { kind: "emoji", emoji: icon.slice(EMOJI_ICON_PREFIX.length) };
  }
  return { kind: "builtin", name: icon };
}

/** The emoji icon string for an emoji's text. */
export function emojiIcon(emoji: string): string {
  return EMOJI_ICON_PREFIX + emoji;
}

/** The text that names an icon in the editors. */
export function iconLabel(icon: string): string {
  const parsed = parseIcon(icon);
  switch (parsed.kind) {
    case "custom":
      return "自定义图片";
    case "emoji":
      return `Emoji ${parsed.emoji}`;
    case "builtin":
      return parsed.name;
  }
}
