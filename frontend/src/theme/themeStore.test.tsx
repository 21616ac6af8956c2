import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AppearanceMenu } from "./AppearanceMenu";
import {
  createThemeStore,
  DARK_SCHEME_QUERY,
  THEME_STORAGE_KEY,
  useSystemThemeSync,
  useThemeStore,
  type ThemeEnvironment,
} from "./themeStore";

let systemDark: boolean;
let stored: Map<string, string>;
let root: HTMLElement;

function environment(overrides: Partial<ThemeEnvironment> = {}): ThemeEnvironment {
  return {
    storage: {
      getItem: (key) => stored.get(key) ?? null,
      setItem: (key, value) => void stored.set(key, value),
    },
    systemIsDark: () => systemDark,
    root,
    ...overrides,
  };
}

const rootTheme = () => ({ dark: root.classList.contains("dark"), scheme: root.style.colorScheme });

beforeEach(() => {
  systemDark = false;
  stored = new Map();
  root = document.createElement("html");
});

describe("start-up", () => {
  it.each([
    [null, true, "system", "dark"],
    [null, false, "system", "light"],
    ["light", true, "light", "light"],
    ["dark", false, "dark", "dark"],
    ["Dark", true, "system", "dark"],
    ["Dark", false, "system", "light"],
    ["garbage", false, "system", "light"],
  ])("stored %j with a dark system %j gives %s → %s, applied before first use", (value, dark, preference, resolved) => {
    if (value !== null) stored.set(THEME_STORAGE_KEY, value);
    systemDark = dark;
    const store = createThemeStore(environment());
    expect(store.getState()).toMatchObject({ preference, resolvedTheme: resolved });
    expect(rootTheme()).toEqual({ dark: resolved === "dark", scheme: resolved });
  });

  it("falls back to the system when storage throws", () => {
    systemDark = true;
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    };
    const store = createThemeStore(environment({ storage: broken }));
    expect(store.getState().resolvedTheme).toBe("dark");
    store.getState().setPreference("light");
    expect(store.getState().resolvedTheme).toBe("light");
  });
});

describe("preference and system changes", () => {
  it("a fixed choice holds against the system; system follows it again at once", () => {
    systemDark = true;
    const store = createThemeStore(environment());

    store.getState().setPreference("light");
    expect(stored.get(THEME_STORAGE_KEY)).toBe("light");
    expect(rootTheme()).toEqual({ dark: false, scheme: "light" });

    systemDark = false;
    store.getState().syncSystemTheme();
    systemDark = true;
    store.getState().syncSystemTheme();
    expect(store.getState()).toMatchObject({ preference: "light", resolvedTheme: "light" });

    store.getState().setPreference("system");
    expect(stored.get(THEME_STORAGE_KEY)).toBe("system");
    expect(store.getState().resolvedTheme).toBe("dark");
    expect(rootTheme()).toEqual({ dark: true, scheme: "dark" });
  });

  it("useSystemThemeSync follows the colour-scheme query while mounted", () => {
    const listeners = new Set<() => void>();
    vi.spyOn(window, "matchMedia").mockImplementation(
      (query) =>
        ({
          media: query,
          matches: systemDark,
          addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
          removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
        }) as unknown as MediaQueryList,
    );
    const store = createThemeStore(environment());
    function Probe() {
      useSystemThemeSync(store);
      return null;
    }
    const view = render(<Probe />);
    expect(window.matchMedia).toHaveBeenCalledWith(DARK_SCHEME_QUERY);

    systemDark = true;
    listeners.forEach((listener) => listener());
    expect(store.getState().resolvedTheme).toBe("dark");
    expect(rootTheme().dark).toBe(true);

    view.unmount();
    expect(listeners.size).toBe(0);
  });
});

describe("AppearanceMenu", () => {
  it("shows the current option and stores the chosen one", async () => {
    useThemeStore.getState().setPreference("system");
    const user = userEvent.setup();
    render(<AppearanceMenu />);

    const trigger = screen.getByRole("button", { name: "外观：跟随系统" });
    await user.click(trigger);
    // The options are radio items: the current choice is exposed as checked.
    const items = screen.getAllByRole("menuitemradio");
    expect(items.map((item) => item.textContent)).toEqual(["跟随系统", "浅色模式", "深色模式"]);
    expect(items.map((item) => item.getAttribute("aria-checked"))).toEqual(["true", "false", "false"]);

    await user.click(screen.getByRole("menuitemradio", { name: "深色模式" }));
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe("dark");
    expect(document.documentElement).toHaveClass("dark");
    expect(screen.getByRole("button", { name: "外观：深色模式" })).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "外观：深色模式" }));
    expect(screen.getByRole("menuitemradio", { name: "深色模式" })).toHaveAttribute("aria-checked", "true");
    expect(screen.getByRole("menuitemradio", { name: "跟随系统" })).toHaveAttribute("aria-checked", "false");
  });
});
