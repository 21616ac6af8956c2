// ThemeStore: the stored appearance preference and the theme it resolves to.
// The module applies the theme when it loads, before React draws anything.

import { useEffect } from "react";
import { create } from "zustand";

export type ThemePreference = "system" | "light" | "dark";
export type ResolvedTheme = "light" | "dark";

export const THEME_STORAGE_KEY = "talvane-theme";
export const DARK_SCHEME_QUERY = "(prefers-color-scheme: dark)";

export interface ThemeState {
  preference: ThemePreference;
  resolvedTheme: ResolvedTheme;
  setPreference(preference: ThemePreference): void;
  syncSystemTheme(): void;
}

/** What the theme store needs of the page; tests pass their own. */
export interface ThemeEnvironment {
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  systemIsDark(): boolean;
  root: HTMLElement | null;
}

export function parsePreference(value: unknown): ThemePreference {
  return value === "light" || value === "dark" ? value : "system";
}

export function resolveTheme(preference: ThemePreference, systemIsDark: boolean): ResolvedTheme {
  if (preference === "system") return systemIsDark ? "dark" : "light";
  return preference;
}

/** Marks the document for a theme: the `dark` class and the native colour scheme. */
export function applyTheme(root: HTMLElement | null, theme: ResolvedTheme): void {
  if (!root) return;
  root.classList.toggle("dark", theme === "dark");
  root.style.colorScheme = theme;
}

function browserStorage(): Storage | null {
  try {
    return typeof window !== "undefined" ? window.localStorage : null;
  } catch {
    return null; // storage can be switched off; the theme then lasts for the session
  }
}

export function browserThemeEnvironment(): ThemeEnvironment {
  return {
    storage: browserStorage(),
    systemIsDark: () =>
      typeof window !== "undefined" && typeof window.matchMedia === "function"
        ? window.matchMedia(DARK_SCHEME_QUERY).matches
        : false,
    root: typeof document !== "undefined" ? document.documentElement : null,
  };
}

function readStored(storage: ThemeEnvironment["storage"]): ThemePreference {
  try {
    return parsePreference(storage?.getItem(THEME_STORAGE_KEY));
  } catch {
    return "system";
  }
}

export function createThemeStore(env: ThemeEnvironment = browserThemeEnvironment()) {
  const preference = readStored(env.storage);
  const resolvedTheme = resolveTheme(preference, env.systemIsDark());
  applyTheme(env.root, resolvedTheme);

  return create<ThemeState>()((set, get) => ({
    preference,
    resolvedTheme,
    setPreference(next) {
      const resolved = resolveTheme(next, env.systemIsDark());
      try {
        env.storage?.setItem(THEME_STORAGE_KEY, next);
      } catch {
        // Not stored; the choice still holds until the page reloads.
      }
      applyTheme(env.root, resolved);
      set({ preference: next, resolvedTheme: resolved });
    },
    syncSystemTheme() {
      if (get().preference !== "system") return;
      const resolved = resolveTheme("system", env.systemIsDark());
      applyTheme(env.root, resolved);
      if (resolved !== get().resolvedTheme) set({ resolvedTheme: resolved });
    },
  }));
}

/** The page's one theme store. */
export const useThemeStore = createThemeStore();

/**
 * Follows changes of the system appearance while the calling view is mounted.
 * The main window calls this once.
 */
export function useSystemThemeSync(store: typeof useThemeStore = useThemeStore): void {
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(DARK_SCHEME_QUERY);
    const onChange = () => store.getState().syncSystemTheme();
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, [store]);
}
