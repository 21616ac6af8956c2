export { IconGlyph, iconPlaceClasses, type IconGlyphProps, type IconPlace } from "./IconGlyph";
export {
  CUSTOM_ICON_PREFIX,
  CUSTOM_IMAGE_MARK,
  DEFAULT_ENTRY_ICON,
  DEFAULT_GROUP_ICON,
  EMOJI_ICON_PREFIX,
  emojiIcon,
  iconLabel,
  parseIcon,
  type ParsedIcon,
} from "./iconString";
export {
  featuredIconNames,
  ICON_ALIASES,
  ICON_RESULT_LIMIT,
  loadIconSet,
  lookupIcon,
  resolveBuiltinIcon,
  searchIcons,
  type IconSearch,
} from "./iconNames";
export { IconPickerDialog, type IconPickerDialogProps } from "./IconPickerDialog";
