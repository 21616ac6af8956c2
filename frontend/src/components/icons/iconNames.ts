// The built-in icons: the Lucide set shipped with lucide-react, plus a few
// aliases, and the name lists the picker searches and features.
//
// The page's main chunk holds only the featured icons (and so the defaults).
// Any other icon comes with its slice of the set (the names that begin with
// its letter), loaded the first time such an icon is drawn; the picker loads
// every slice, to search the whole set.

import {
  Activity,
  Archive,
  Bot,
  Box,
  Braces,
  Bug,
  Cable,
  Cloud,
  CodeXml,
  Cog,
  Command,
  Container,
  Cpu,
  Database,
  Download,
  Earth,
  File,
  FileArchive,
  FileBraces,
  FileCodeCorner,
  FileText,
  Flame,
  Folder,
  FolderCode,
  Github,
  HardDrive,
  Image,
  KeyRound,
  Laptop,
  Link,
  Monitor,
  Network,
  Package,
  Play,
  RefreshCw,
  Rocket,
  Search,
  Server,
  Settings,
  Shield,
  Smartphone,
  Star,
  Terminal,
  Upload,
  Workflow,
  Wrench,
  Zap,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useSyncExternalStore } from "react";
import { sliceLoaders } from "virtual:lucide-slices";
import { DEFAULT_ENTRY_ICON } from "./iconString";

/**
 * Names drawn as another icon of the set. "Code2" and "Globe2" are the
 * page's own aliases; "FileCode2" and "FileJson" are featured names that this
 * release of the set renamed ("FileCodeCorner", "FileBraces").
 */
export const ICON_ALIASES: Readonly<Record<string, string>> = {
  Code2: "CodeXml",
  Globe2: "Earth",
  FileCode2: "FileCodeCorner",
  FileJson: "FileBraces",
};

// Every icon known so far, by its name in the set: the featured ones from the
// start, the others as their slices arrive.
const known = new Map<string, LucideIcon>(
  Object.entries({
    Activity,
    Archive,
    Bot,
    Box,
    Braces,
    Bug,
    Cable,
    Cloud,
    CodeXml,
    Cog,
    Command,
    Container,
    Cpu,
    Database,
    Download,
    Earth,
    File,
    FileArchive,
    FileBraces,
    FileCodeCorner,
    FileText,
    Flame,
    Folder,
    FolderCode,
    Github,
    HardDrive,
    Image,
    KeyRound,
    Laptop,
    Link,
    Monitor,
    Network,
    Package,
    Play,
    RefreshCw,
    Rocket,
    Search,
    Server,
    Settings,
    Shield,
    Smartphone,
    Star,
    Terminal,
    Upload,
    Workflow,
    Wrench,
    Zap,
  }),
);
const loadedSlices = new Set<string>();
const pendingSlices = new Map<string, Promise<void>>();
const listeners = new Set<() => void>();
let version = 0;

/** Tells the views that read the set (useBuiltinIcon, useSearchableIconNames) that it changed. */
function changed(): void {
  version += 1;
  for (const listener of listeners) listener();
}

const targetOf = (name: string): string => (Object.hasOwn(ICON_ALIASES, name) ? ICON_ALIASES[name]! : name);
const sliceOf = (target: string): string => target.charAt(0);
const hasSlice = (letter: string): boolean => Object.hasOwn(sliceLoaders, letter);

/** Loads the slice of the set that holds the names beginning with `letter`. */
function loadSlice(letter: string): Promise<void> {
  if (loadedSlices.has(letter) || !hasSlice(letter)) return Promise.resolve();
  let pending = pendingSlices.get(letter);
  if (!pending) {
    pending = sliceLoaders[letter]!().then(
      ({ icons }) => {
        for (const [name, icon] of Object.entries(icons)) known.set(name, icon);
        loadedSlices.add(letter);
        pendingSlices.delete(letter);
        changed();
      },
      (failure: unknown) => {
        pendingSlices.delete(letter);
        throw failure;
      },
    );
    pendingSlices.set(letter, pending);
  }
  return pending;
}

/** The icon a built-in name stands for, when it is known now; undefined for unknown names and unloaded slices. */
export function lookupIcon(name: string): LucideIcon | undefined {
  return known.get(targetOf(name));
}

/**
 * What a built-in name is drawn as: its icon; "Terminal" for a name that is
 * not in the set; null while its slice is still loading.
 */
export function resolveBuiltinIcon(name: string): LucideIcon | null {
  const target = targetOf(name);
  const icon = known.get(target);
  if (icon) return icon;
  const letter = sliceOf(target);
  if (hasSlice(letter) && !loadedSlices.has(letter)) return null;
  return known.get(DEFAULT_ENTRY_ICON)!;
}

/** Loads the icon of a built-in name if it is not known yet (nothing for unknown names). */
export function loadBuiltinIcon(name: string): Promise<void> {
  return loadSlice(sliceOf(targetOf(name)));
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
};
const currentVersion = () => version;

/** The icon to draw for a built-in name, loading its slice when needed; null until it has come. */
export function useBuiltinIcon(name: string): LucideIcon | null {
  useSyncExternalStore(subscribe, currentVersion);
  const icon = resolveBuiltinIcon(name);
  useEffect(() => {
    if (icon === null) void loadBuiltinIcon(name).catch(() => undefined);
  }, [icon, name]);
  return icon;
}

let searchable: readonly string[] | null = null;
let searchableLoad: Promise<readonly string[]> | null = null;

/**
 * Loads the whole set and gives every name of it and the aliases, sorted once
 * by a locale-aware comparison.
 */
export function loadIconSet(): Promise<readonly string[]> {
  searchableLoad ??= Promise.all(Object.keys(sliceLoaders).map(loadSlice)).then(
    () => {
      searchable = Object.freeze(
        [...new Set([...known.keys(), ...Object.keys(ICON_ALIASES)])].sort((a, b) => a.localeCompare(b)),
      );
      // The last slice's change came before the set was whole: say so again.
      changed();
      return searchable;
    },
    (failure: unknown) => {
      searchableLoad = null;
      throw failure;
    },
  );
  return searchableLoad;
}

/** Every searchable name once the whole set has loaded (the hook starts the load); null before. */
export function useSearchableIconNames(): readonly string[] | null {
  useSyncExternalStore(subscribe, currentVersion);
  useEffect(() => {
    if (searchable === null) void loadIconSet().catch(() => undefined);
  }, []);
  return searchable;
}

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

/** Names of `names` whose lower-cased form contains the query; the featured names for an empty query. */
export function searchIcons(text: string, names: readonly string[]): IconSearch {
  const query = text.trim().toLowerCase();
  const results = query ? names.filter((name) => name.toLowerCase().includes(query)) : featuredIconNames;
  return { query, results, shown: results.slice(0, ICON_RESULT_LIMIT) };
}
