// The built-in icons: the Lucide set shipped with lucide-react, plus a few
// aliases, and the name lists the picker searches and features.

import { icons, type LucideIcon } from "lucide-react";
import { DEFAULT_ENTRY_ICON } from "./iconString";

/**
 * Names drawn as another icon of the set. "Code2" and "Globe2" are the
 * page's own aliases; "FileCode2" and "FileJson" are featured names that this
 * release of the set renamed ("FileCodeCorner", "FileBraces").
 */
export const ICON_ALIASES: Readonly<Record<string, keyof typeof icons>> = {
  Code2: "CodeXml",
  Globe2: "Earth",
  FileCode2: "FileCodeCorner",
  FileJson: "FileBraces",
};

const iconSet: Readonly<Record<string, LucideIcon>> = icons;

/** The icon a built-in name stands for, or undefined when the name is unknown. */
export function lookupIcon(name: string): LucideIcon | undefined {
  const target = Object.hasOwn(ICON_ALIASES, name) ? ICON_ALIASES[name] : name;
  return target !== undefined && Object.hasOwn(iconSet, target) ? iconSet[target] : undefined;
}

/** The icon a built-in name is drawn as: unknown names are drawn as "Terminal". */
export function builtinIcon(name: string): LucideIcon {
  return lookupIcon(name) ?? (iconSet[DEFAULT_ENTRY_ICON] as LucideIcon);
}

/** Every name of the set and the aliases, sorted once by a locale-aware comparison. */
export const searchableIconNames: readonly string[] = Object.freeze(
  [...new Set([...Object.keys(iconSet), ...Object.keys(ICON_ALIASES)])].sort((a, b) => a.localeCompare(b)),
);

/** Shown, in this order, while the search is empty. */
export const featuredIconNames: readonly string[] = Object.freeze([
  "Folder",
  "Terminal",
  "Code2",
  "Server",
  "Database",
  "Container",
  "Smartphone",
  "Wrench",
  "Rocket",
  "Globe2",
  "Zap",
  "Play",
  "FileCode2",
  "Box",
  "Activity",
  "Archive",
  "Bot",
  "Braces",
  "Bug",
  "Cable",
  "Cloud",
  "Cog",
  "Command",
  "Cpu",
  "Download",
  "File",
  "FileArchive",
  "FileJson",
  "FileText",
  "Flame",
  "FolderCode",
  "Github",
  "HardDrive",
  "Image",
  "KeyRound",
  "Laptop",
  "Link",
  "Monitor",
  "Network",
  "Package",
  "RefreshCw",
  "Search",
  "Settings",
  "Shield",
  "Star",
  "Upload",
  "Workflow",
]);

/** The picker never draws more cells than this. */
export const ICON_RESULT_LIMIT = 240;

export interface IconSearch {
  /** The trimmed, lower-cased query; empty when showing the featured icons. */
  query: string;
  /** Every matching name, in list order. */
  results: readonly string[];
  /** The names to draw: the first ICON_RESULT_LIMIT results. */
  shown: readonly string[];
}

/** Names whose lower-cased form contains the query; the featured names for an empty query. */
export function searchIcons(text: string): IconSearch {
  const query = text.trim().toLowerCase();
  const results = query ? searchableIconNames.filter((name) => name.toLowerCase().includes(query)) : featuredIconNames;
  return { query, results, shown: results.slice(0, ICON_RESULT_LIMIT) };
}
