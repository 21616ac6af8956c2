import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { EmojiClickData, EmojiDataLoader, PickerProps } from "emoji-picker-react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, fakeBridge } from "../../test/fakeBridge";
import { useThemeStore } from "../../theme/themeStore";
import { featuredIconNames, ICON_RESULT_LIMIT, loadIconSet } from "./iconNames";
import { IconPickerDialog } from "./IconPickerDialog";

// A light stand-in for the third-party emoji widget: it records the settings
// it was given and reports a chosen emoji the way the widget does.
const emojiWidget = vi.hoisted(() => ({ props: [] as PickerProps[] }));
vi.mock("emoji-picker-react", () => ({
  default: (props: PickerProps) => {
    emojiWidget.props.push(props);
    return (
      <div data-testid="emoji-widget">
        <input aria-label="搜索 Emoji" placeholder={props.searchPlaceholder} autoFocus={props.autoFocusSearch} />
        <button
          type="button"
          onClick={(event) =>
            props.onEmojiClick?.({ emoji: "👍🏽", unified: "1f44d-1f3fd" } as EmojiClickData, event.nativeEvent)
          }
        >
          👍🏽
        </button>
      </div>
    );
  },
}));

const lastEmojiProps = () => emojiWidget.props.at(-1) as PickerProps;

const PNG_ICON = "custom:data:image/png;base64,iVBORw0KGgo=";

interface HarnessProps {
  value?: string;
  onSelect?: (icon: string) => void;
  onOpenChange?: (open: boolean) => void;
}

function Harness({ value = "Folder", onSelect = () => undefined, onOpenChange }: HarnessProps) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        打开
      </button>
      <IconPickerDialog
        open={open}
        value={value}
        onSelect={onSelect}
        onOpenChange={(next) => {
          onOpenChange?.(next);
          setOpen(next);
        }}
      />
    </>
  );
}

const searchBox = () => screen.getByRole("textbox", { name: "搜索图标" });
const iconCells = () => within(screen.getByRole("group", { name: "图标" })).getAllByRole("button");
const tab = (name: "Lucide" | "Emoji") => screen.getByRole("tab", { name });

beforeEach(() => {
  emojiWidget.props.length = 0;
});

afterEach(() => {
  useThemeStore.setState({ resolvedTheme: "light" });
});

describe("IconPickerDialog opening", () => {
  it.each([
    { value: "Folder", tab: "Lucide", customLine: false },
    { value: "NoSuchIcon", tab: "Lucide", customLine: false },
    { value: "emoji:🚀", tab: "Emoji", customLine: false },
    { value: PNG_ICON, tab: "Lucide", customLine: true },
  ] as const)("for $value starts on the $tab tab", async ({ value, tab: expected, customLine }) => {
    render(<Harness value={value} />);
    const dialog = screen.getByRole("dialog", {
      name: "选择图标",
      description: "选择 Lucide 图标、Emoji，或者使用本地图片作为图标。",
    });
    expect(tab(expected)).toHaveAttribute("aria-selected", "true");
    if (expected === "Lucide") expect(searchBox()).toHaveFocus();
    else expect(await screen.findByTestId("emoji-widget")).toBeInTheDocument();

    const line = within(dialog).queryByText("当前正在使用自定义图片");
    expect(Boolean(line)).toBe(customLine);
    if (customLine) expect(line?.querySelector("img")).toHaveAttribute("src", PNG_ICON.slice("custom:".length));
  });

  it("keeps tab and search while switching tabs, and starts afresh on the next opening", async () => {
    const user = userEvent.setup();
    render(<Harness value="Folder" />);
    await user.type(searchBox(), "git");
    await user.click(tab("Emoji"));
    expect(await screen.findByTestId("emoji-widget")).toBeInTheDocument();
    await user.click(tab("Lucide"));
    expect(searchBox()).toHaveValue("git");
    expect(searchBox()).toHaveFocus();

    await user.click(tab("Emoji"));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "打开" }));
    expect(tab("Lucide")).toHaveAttribute("aria-selected", "true");
    expect(searchBox()).toHaveValue("");
  });

  it("starts afresh when the value changes while open", async () => {
    const user = userEvent.setup();
    const { rerender } = render(<Harness value="Folder" />);
    await user.type(searchBox(), "zzz");
    rerender(<Harness value="emoji:🚀" />);
    expect(tab("Emoji")).toHaveAttribute("aria-selected", "true");
    await user.click(tab("Lucide"));
    expect(searchBox()).toHaveValue("");
  });
});

// The picker loads the whole set when its icon tab shows; here it is loaded up front.
const searchableIconNames = await loadIconSet();

describe("IconPickerDialog icon tab", () => {
  const containing = (part: string) => searchableIconNames.filter((name) => name.toLowerCase().includes(part));

  it.each([
    { typed: "", info: `常用图标 · 共 ${searchableIconNames.length} 个可搜索`, cap: false, expected: featuredIconNames },
    { typed: "  TERMINAL ", info: `找到 ${containing("terminal").length} 个图标`, cap: false, expected: containing("terminal") },
    { typed: "a", info: `找到 ${containing("a").length} 个图标`, cap: true, expected: containing("a") },
    { typed: "globe2", info: "找到 1 个图标", cap: false, expected: ["Globe2"] },
  ])("search $typed: info line, cap notice and cells", async ({ typed, info, cap, expected }) => {
    const user = userEvent.setup();
    render(<Harness />);
    if (typed) await user.type(searchBox(), typed);
    expect(screen.getByText(info)).toBeInTheDocument();
    expect(Boolean(screen.queryByText(`当前显示前 ${ICON_RESULT_LIMIT} 个，请继续输入关键词缩小范围`))).toBe(cap);
    expect(iconCells().map((cell) => cell.getAttribute("title"))).toEqual(expected.slice(0, ICON_RESULT_LIMIT));
  });

  it("shows an empty state without results, and the clear button empties the search", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    expect(screen.queryByRole("button", { name: "清除搜索" })).not.toBeInTheDocument();
    await user.type(searchBox(), "no-such-icon");
    expect(screen.getByText("没有匹配的图标")).toBeInTheDocument();
    expect(screen.getByText("找到 0 个图标")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "清除搜索" }));
    expect(searchBox()).toHaveValue("");
    expect(iconCells()).toHaveLength(47);
  });

  it.each([
    ["Terminal", ["Terminal"]],
    ["Globe2", ["Globe2"]],
    ["emoji:🚀", []],
    [PNG_ICON, []],
  ])("value %s marks %j among the featured icons", async (value, marked) => {
    const user = userEvent.setup();
    render(<Harness value={value} />);
    if (value.startsWith("emoji:")) await user.click(tab("Lucide"));
    const current = iconCells()
      .filter((cell) => cell.getAttribute("aria-current") === "true")
      .map((cell) => cell.getAttribute("title"));
    expect(current).toEqual(marked);
  });

  it("reports the pressed icon and closes", async () => {
    const onSelect = vi.fn();
    const onOpenChange = vi.fn();
    const user = userEvent.setup();
    render(<Harness onSelect={onSelect} onOpenChange={onOpenChange} />);
    await user.type(searchBox(), "rocket");
    await user.click(screen.getByRole("button", { name: "Rocket" }));
    expect(onSelect.mock.calls).toEqual([["Rocket"]]);
    expect(onOpenChange.mock.calls).toEqual([[false]]);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });
});

describe("IconPickerDialog emoji tab", () => {
  it("sets the widget up for the Chinese data set and the page's theme", async () => {
    render(<Harness value="emoji:🚀" />);
    await screen.findByTestId("emoji-widget");
    const props = lastEmojiProps();
    expect(props).toMatchObject({
      searchPlaceholder: "搜索 Emoji，例如：火箭、工具、动物",
      searchClearButtonLabel: "清除搜索",
      previewConfig: { showPreview: false },
      emojiStyle: "native",
      lazyLoadEmojis: true,
      autoFocusSearch: true,
      cssLayer: "epr",
      theme: "light",
      height: 430,
      width: "100%",
    });
    expect(props.categories?.map((c) => (typeof c === "string" ? c : c.name))).toEqual([
      "常用",
      "人体",
      "野生动物",
      "食物飲料",
      "旅遊地點",
      "个人活动",
      "物件",
      "人的符号",
      "旗帜",
    ]);
    expect(screen.getByRole("textbox", { name: "搜索 Emoji" })).toHaveFocus();

    // The data set is loaded on demand: Chinese names and keywords, with versions.
    expect(typeof props.emojiData).toBe("function");
    const loaded = await (props.emojiData as EmojiDataLoader)({});
    const data = "default" in loaded ? loaded.default : loaded;
    const rocket = Object.values(data.emojis).flat().find((emoji) => emoji.n.includes("火箭"));
    expect(rocket?.a).toMatch(/^\d/);

    act(() => useThemeStore.setState({ resolvedTheme: "dark" }));
    expect(lastEmojiProps().theme).toBe("dark");
  });

  it("reports the chosen emoji as an emoji icon and closes", async () => {
    const onSelect = vi.fn();
    const onOpenChange = vi.fn();
    const user = userEvent.setup();
    render(<Harness value="emoji:🚀" onSelect={onSelect} onOpenChange={onOpenChange} />);
    await user.click(await screen.findByRole("button", { name: "👍🏽" }));
    expect(onSelect.mock.calls).toEqual([["emoji:👍🏽"]]);
    expect(onOpenChange.mock.calls).toEqual([[false]]);
  });
});

describe("IconPickerDialog custom image", () => {
  const chooseImage = (user: ReturnType<typeof userEvent.setup>) =>
    user.click(screen.getByRole("button", { name: "自定义图片" }));

  it.each([
    { answer: PNG_ICON, selected: [[PNG_ICON]], open: false, error: null },
    { answer: "", selected: [], open: true, error: null },
    { answer: new Error("文件选择器尚未就绪"), selected: [], open: true, error: "文件选择器尚未就绪" },
    { answer: new Error("无法读取图标：permission denied"), selected: [], open: true, error: "无法读取图标：permission denied" },
    { answer: new Error("自定义图标不能超过 2 MB"), selected: [], open: true, error: "自定义图标不能超过 2 MB" },
    { answer: new Error("仅支持 PNG、JPG、WebP 或 GIF 图片"), selected: [], open: true, error: "仅支持 PNG、JPG、WebP 或 GIF 图片" },
  ])("answer $answer", async ({ answer, selected, open, error }) => {
    fakeBridge.reply("SelectIconImage", () => {
      if (answer instanceof Error) throw answer;
      return answer;
    });
    const onSelect = vi.fn();
    const user = userEvent.setup();
    render(<Harness value="Folder" onSelect={onSelect} />);
    await chooseImage(user);
    await vi.waitFor(() => expect(fakeBridge.callsOf("SelectIconImage")).toHaveLength(1));
    if (error) expect(await screen.findByRole("alert")).toHaveTextContent(new RegExp(`^${error}$`));
    else await act(async () => {}); // let the answer arrive
    expect(onSelect.mock.calls).toEqual(selected);
    expect(Boolean(screen.queryByRole("dialog"))).toBe(open);
    if (!error && open) expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("clears the error on the next attempt", async () => {
    const answer = deferred<string>();
    fakeBridge.fail("SelectIconImage", "文件选择器尚未就绪");
    const user = userEvent.setup();
    render(<Harness />);
    await chooseImage(user);
    expect(await screen.findByRole("alert")).toHaveTextContent("文件选择器尚未就绪");
    fakeBridge.reply("SelectIconImage", () => answer.promise);
    await chooseImage(user);
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    await act(async () => answer.resolve(""));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });
});
