import { render, waitFor } from "@testing-library/react";
import { icons } from "lucide-react";
import { describe, expect, it } from "vitest";
import { IconGlyph } from "./IconGlyph";
import {
  featuredIconNames,
  ICON_ALIASES,
  ICON_RESULT_LIMIT,
  loadIconSet,
  lookupIcon,
  searchIcons,
} from "./iconNames";
import { iconLabel, parseIcon } from "./iconString";

const PNG = "data:image/png;base64,iVBORw0KGgo=";

// The test runner loads the package's CommonJS build for "lucide-react" and
// the slices' ES modules by path: the same icon, two objects. Icons are
// compared by the name that lucide gives each component.
const iconId = (icon: { displayName?: string | undefined } | undefined) => icon?.displayName;

// A slice of the set is a few hundred modules, which the test runner compiles on first use.
const SLICE_WAIT = { timeout: 20_000 };

// icon string → form, label, and what IconGlyph draws (a lucide class, the emoji text or the image source)
const forms = [
  { icon: `custom:${PNG}`, kind: "custom", label: "自定义图片", draws: { src: PNG } },
  { icon: "custom:data:image/webp;base64,UklGRg==", kind: "custom", label: "自定义图片", draws: { src: "data:image/webp;base64,UklGRg==" } },
  { icon: "custom:data:text/plain;base64,aGk=", kind: "builtin", label: "custom:data:text/plain;base64,aGk=", draws: { glyph: "lucide-terminal" } },
  { icon: "custom:https://example.com/a.png", kind: "builtin", label: "custom:https://example.com/a.png", draws: { glyph: "lucide-terminal" } },
  { icon: "emoji:🚀", kind: "emoji", label: "Emoji 🚀", draws: { emoji: "🚀" } },
  { icon: "emoji:👩🏽‍💻", kind: "emoji", label: "Emoji 👩🏽‍💻", draws: { emoji: "👩🏽‍💻" } },
  { icon: "emoji:🇨🇳", kind: "emoji", label: "Emoji 🇨🇳", draws: { emoji: "🇨🇳" } },
  { icon: "emoji:", kind: "builtin", label: "emoji:", draws: { glyph: "lucide-terminal" } },
  { icon: "", kind: "builtin", label: "", draws: { glyph: "lucide-terminal" } },
  { icon: "Folder", kind: "builtin", label: "Folder", draws: { glyph: "lucide-folder" } },
  { icon: "folder", kind: "builtin", label: "folder", draws: { glyph: "lucide-terminal" } },
  { icon: "NoSuchIcon", kind: "builtin", label: "NoSuchIcon", draws: { glyph: "lucide-terminal" } },
  { icon: "Code2", kind: "builtin", label: "Code2", draws: { glyph: "lucide-code-xml" } },
  { icon: "Globe2", kind: "builtin", label: "Globe2", draws: { glyph: "lucide-earth" } },
  { icon: "Github", kind: "builtin", label: "Github", draws: { glyph: "lucide-github" } },
  { icon: "constructor", kind: "builtin", label: "constructor", draws: { glyph: "lucide-terminal" } },
] as const;

// Runs first: nothing has loaded the whole set yet.
describe("loading the set in slices", () => {
  it("draws a featured icon at once, and another once its slice has come, without the rest of the set", { timeout: 30_000 }, async () => {
    expect(iconId(lookupIcon("Rocket"))).toBe(iconId(icons.Rocket));
    expect(lookupIcon("Cherry")).toBeUndefined();
    render(
      <>
        <IconGlyph icon="Rocket" className="size-5" />
        <IconGlyph icon="Cherry" className="size-5" />
      </>,
    );
    const [rocket, cherry] = document.body.querySelectorAll("[data-icon-form]");
    expect(rocket).toHaveClass("lucide-rocket");
    // While its slice loads the icon's box is there, empty, in the same size.
    expect(cherry!.tagName).toBe("SPAN");
    expect(cherry).toHaveAttribute("data-icon-loading");
    expect(cherry).toHaveClass("size-5");
    await waitFor(() => expect(document.body.querySelector(".lucide-cherry")).toBeInTheDocument(), SLICE_WAIT);
    expect(iconId(lookupIcon("Cherry"))).toBe(iconId(icons.Cherry));
    // The slice of the names beginning with C came; others did not.
    expect(iconId(lookupIcon("Clock"))).toBe(iconId(icons.Clock));
    expect(lookupIcon("ZoomIn")).toBeUndefined();
  });
});

describe("icon strings", () => {
  it.each(forms)("$icon is read as $kind, labelled and drawn accordingly", async ({ icon, kind, label, draws }) => {
    expect(parseIcon(icon).kind).toBe(kind);
    expect(iconLabel(icon)).toBe(label);

    const { container } = render(<IconGlyph icon={icon} className="size-5" />);
    await waitFor(() => expect(container.querySelector("[data-icon-loading]")).toBeNull(), SLICE_WAIT);
    const drawn = container.firstElementChild as HTMLElement;
    expect(container.childElementCount).toBe(1);
    expect(drawn).toHaveClass("size-5");
    if ("src" in draws) {
      expect(drawn.tagName).toBe("IMG");
      expect(drawn).toHaveAttribute("src", draws.src);
      expect(drawn).toHaveAttribute("alt", "");
      expect(drawn).toHaveClass("object-cover");
    } else if ("emoji" in draws) {
      expect(drawn.tagName).toBe("SPAN");
      expect(drawn.textContent).toBe(draws.emoji);
      expect(drawn).toHaveAttribute("aria-hidden", "true");
    } else {
      expect(drawn.tagName.toLowerCase()).toBe("svg");
      expect(drawn).toHaveClass(draws.glyph);
      expect(drawn).toHaveAttribute("aria-hidden", "true");
      expect(drawn).toHaveAttribute("viewBox", "0 0 24 24");
      expect(drawn).toHaveAttribute("stroke-width", "2");
      expect(drawn).toHaveAttribute("fill", "none");
    }
  }, 30_000);

  it.each([
    ["", "Folder", "lucide-folder"],
    ["", undefined, "lucide-terminal"],
    ["Rocket", "Folder", "lucide-rocket"],
    ["Unknown", "Folder", "lucide-terminal"],
  ])("IconGlyph %j with fallback %j draws %s", async (icon, fallback, glyph) => {
    const { container } = render(<IconGlyph icon={icon} {...(fallback ? { fallback } : {})} />);
    await waitFor(() => expect(container.querySelector("svg")).toHaveClass(glyph), SLICE_WAIT);
  }, 30_000);

  it("sizes each form by its place, the caller's classes winning", () => {
    const { container } = render(
      <>
        <IconGlyph icon="emoji:🚀" place="tile" />
        <IconGlyph icon="Folder" place="sidebar" className="size-6 text-sky-600" />
        <IconGlyph icon={`custom:${PNG}`} place="groupLabel" />
      </>,
    );
    const [emoji, glyph, image] = Array.from(container.children);
    expect(emoji).toHaveClass("size-7", "text-2xl");
    expect(glyph).toHaveClass("size-6", "text-sky-600");
    expect(glyph).not.toHaveClass("size-4");
    expect(image).toHaveClass("size-3.5", "rounded-sm");
  });
});

describe("built-in icon names", () => {
  it("resolves every featured name and the aliases to an icon of the set", () => {
    const missing = [...featuredIconNames, ...Object.keys(ICON_ALIASES)].filter((name) => !lookupIcon(name));
    expect(missing).toEqual([]);
    expect(iconId(lookupIcon("Code2"))).toBe(iconId(icons.CodeXml));
    expect(iconId(lookupIcon("Globe2"))).toBe(iconId(icons.Earth));
    expect(new Set(featuredIconNames).size).toBe(featuredIconNames.length);
  });

  it("lists every name of the set and the aliases once, in locale order", { timeout: 60_000 }, async () => {
    const expected = [...new Set([...Object.keys(icons), ...Object.keys(ICON_ALIASES)])].sort((a, b) =>
      a.localeCompare(b),
    );
    const searchableIconNames = await loadIconSet();
    expect(searchableIconNames).toEqual(expected);
    expect(searchableIconNames).toContain("Globe2");
    // Every icon of the set is drawn as itself once the set has loaded.
    expect(
      Object.keys(icons).filter((name) => iconId(lookupIcon(name)) !== iconId(icons[name as keyof typeof icons])),
    ).toEqual([]);
  });

  it.each([
    ["", () => featuredIconNames],
    ["  Terminal  ", (names: readonly string[]) => names.filter((name) => name.toLowerCase().includes("terminal"))],
    ["GLOBE2", () => ["Globe2"]],
    ["no-such-icon", () => []],
  ])("query %j gives the expected results", async (text, expectedOf) => {
    const searchableIconNames = await loadIconSet();
    const expected = expectedOf(searchableIconNames);
    const { results, shown } = searchIcons(text, searchableIconNames);
    expect(results).toEqual(expected);
    expect(shown).toEqual(expected.slice(0, ICON_RESULT_LIMIT));
  });

  it("caps a broad query at the first 240 results in list order", async () => {
    const searchableIconNames = await loadIconSet();
    const { results, shown } = searchIcons("a", searchableIconNames);
    expect(results.length).toBeGreaterThan(ICON_RESULT_LIMIT);
    expect(shown).toEqual(results.slice(0, ICON_RESULT_LIMIT));
    expect(results).toEqual(searchableIconNames.filter((name) => name.toLowerCase().includes("a")));
  });
});
