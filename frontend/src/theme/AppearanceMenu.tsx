import { Check, ChevronUp, Monitor, Moon, Sun, type LucideIcon } from "lucide-react";
import { focusRing } from "../components/ui/Button";
import { Menu, MenuContent, MenuRadioGroup, MenuRadioItem, MenuTrigger } from "../components/ui/Menu";
import { cn } from "../lib/cn";
import { useThemeStore, type ThemePreference } from "./themeStore";

export interface AppearanceOption {
  value: ThemePreference;
  label: string;
  icon: LucideIcon;
}

export const APPEARANCE_OPTIONS: readonly AppearanceOption[] = [
  { value: "system", label: "跟随系统", icon: Monitor },
  { value: "light", label: "浅色模式", icon: Sun },
  { value: "dark", label: "深色模式", icon: Moon },
];

/** The appearance switch of the sidebar footer. */
export function AppearanceMenu() {
  const preference = useThemeStore((state) => state.preference);
  const setPreference = useThemeStore((state) => state.setPreference);
  const current = APPEARANCE_OPTIONS.find((option) => option.value === preference) ?? APPEARANCE_OPTIONS[0]!;
  const CurrentIcon = current.icon;

  return (
    <Menu>
      <MenuTrigger asChild>
        <button
          type="button"
          aria-label={`外观：${current.label}`}
          className={cn(
            "flex h-10 w-full items-center gap-2 rounded-xl px-3 text-sm text-slate-600 transition-colors",
            "hover:bg-white/50 hover:text-slate-900 dark:text-slate-400 dark:hover:bg-white/6 dark:hover:text-white",
            focusRing,
          )}
        >
          <CurrentIcon className="size-4 shrink-0" aria-hidden="true" />
          <span>外观</span>
          <span className="ml-auto text-xs text-ink-muted dark:text-ink-muted-dark">{current.label}</span>
          <ChevronUp className="size-3.5 shrink-0" aria-hidden="true" />
        </button>
      </MenuTrigger>
      <MenuContent side="top" align="start" className="w-[218px]">
        <MenuRadioGroup
          value={current.value}
          onValueChange={(value) => {
            const chosen = APPEARANCE_OPTIONS.find((option) => option.value === value);
            if (chosen) setPreference(chosen.value);
          }}
        >
          {APPEARANCE_OPTIONS.map(({ value, label, icon: Icon }) => (
            <MenuRadioItem key={value} value={value}>
              <Icon aria-hidden="true" />
              <span>{label}</span>
              {value === current.value ? (
                <Check className="ml-auto size-4 text-sky-600 dark:text-sky-400" aria-hidden="true" />
              ) : null}
            </MenuRadioItem>
          ))}
        </MenuRadioGroup>
      </MenuContent>
    </Menu>
  );
}
