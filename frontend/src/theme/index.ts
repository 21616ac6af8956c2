export {
  applyTheme,
  createThemeStore,
  DARK_SCHEME_QUERY,
  parsePreference,
  resolveTheme,
  THEME_STORAGE_KEY,
  useSystemThemeSync,
  useThemeStore,
  type ResolvedTheme,
  type ThemeEnvironment,
  type ThemePreference,
  type ThemeState,
} from "./themeStore";
export { AppearanceMenu, APPEARANCE_OPTIONS, type AppearanceOption } from "./AppearanceMenu";
