// The main window's one drag context: what a drop asks for, and a card
// dragged onto a sidebar group, by the pointer and by the keyboard.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppState } from "../../bridge/types";
import { initialLauncherState, useLauncherStore } from "../../store/launcherStore";
import { fakeBridge } from "../../test/fakeBridge";
import { entry, group } from "../../test/records";
import { dropAction } from "./CatalogueDrag";
import { MainWindow } from "./MainWindow";

const groups = [group(1, "开发"), group(2, "运维"), group(3, "工具")];
const entries = [entry(1, 1, { name: "构建" }), entry(2, 1, { name: "测试" }), entry(3, 2, { name: "部署" })];

// How dnd-kit describes what was dragged and where it was dropped.
const node = (kind: string, id: number, list?: { containerId: string; items: string[] }) => ({
  data: { current: { item: { kind, id }, ...(list ? { sortable: { ...list, index: 0 } } : {}) } },
});
const grid = (...ids: number[]) => ({ containerId: "grid-a", items: ids.map((id) => `entry:${id}`) });

describe("dropAction", () => {
  it.each([
    ["a group on a group reorders the groups", node("group", 3), node("group", 1), { type: "reorderGroups", ids: [3, 1, 2] }],
    ["a group on itself", node("group", 2), node("group", 2), null],
    ["an entry on an entry of its grid reorders its group", node("entry", 2, grid(1, 2)), node("entry", 1, grid(1, 2)), { type: "reorderEntries", groupId: 1, ids: [2, 1] }],
    ["an entry on another group moves it there", node("entry", 2, grid(1, 2)), node("group", 3), { type: "moveEntry", id: 2, groupId: 3 }],
    ["an entry on its own group", node("entry", 2, grid(1, 2)), node("group", 1), null],
    ["an entry on a group that is gone", node("entry", 2, grid(1, 2)), node("group", 9), null],
    ["a group on an entry", node("group", 1), node("entry", 1, grid(1, 2)), null],
    ["an entry that is gone", node("entry", 8, grid(8)), node("group", 2), null],
    ["nowhere", node("entry", 2, grid(1, 2)), null, null],
    ["something that is no item", { data: { current: {} } }, node("group", 2), null],
  ] as const)("%s", (_case, active, over, expected) => {
    expect(dropAction(active, over, groups, entries)).toEqual(expected);
  });
});

describe("a card dropped on a sidebar group", () => {
  const catalogue: AppState = { groups, entries, settings: [] };

  // jsdom lays nothing out: the sidebar's rows are 36 px bands on the left,
  // the cards 220 x 148 side by side on the right; a dragged card's preview
  // starts where its card is.
  const ROW = { left: 12, width: 220, height: 36 };
  const rowTop = (index: number) => 120 + index * 40;
  const cardLeft = (index: number) => 300 + index * 236;
  function layOut() {
    const rect = (left: number, top: number, width: number, height: number) =>
      ({ x: left, y: top, left, top, width, height, right: left + width, bottom: top + height, toJSON: () => ({}) }) as DOMRect;
    let heldCard = 0;
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const row = this.matches("li") ? this.querySelector<HTMLElement>("[data-group-id]") : null;
      if (row) return rect(ROW.left, rowTop(groups.findIndex((g) => g.id === Number(row.dataset.groupId))), ROW.width, ROW.height);
      const cards = [...document.querySelectorAll<HTMLElement>("article[data-entry-id]")];
      const place = cards.indexOf(this);
      if (place >= 0) return rect(cardLeft(place), 120, 220, 148);
      if (this.matches("[data-entry-preview]")) return rect(cardLeft(heldCard), 120, 220, 148);
      return rect(0, 0, 0, 0);
    });
    return { holding: (place: number) => (heldCard = place) };
  }

  async function renderGroup(name: string) {
    fakeBridge.reply("GetState", () => catalogue);
    fakeBridge.reply("MoveEntry", (id: number, groupId: number) => ({ ...entries.find((e) => e.id === id)!, groupId }));
    render(<MainWindow />);
    await screen.findByText("3 个入口");
    await userEvent.setup().click(screen.getByRole("button", { name }));
  }

  const sidebarRow = (name: string) =>
    within(screen.getByRole("navigation", { name: "分组导航" })).getByRole("button", { name });
  const handleOf = (card: string) => within(screen.getByRole("article", { name: card })).getByRole("button", { name: "拖动排序" });

  beforeEach(() => useLauncherStore.setState({ ...initialLauncherState }));
  afterEach(() => vi.restoreAllMocks());

  it("by the pointer: the row shows where it goes, the drop moves the entry", async () => {
    await renderGroup("开发");
    const layout = layOut();
    layout.holding(1);
    const handle = handleOf("测试");
    const ops = { x: ROW.left + 40, y: rowTop(1) + 10 };
    act(() => {
      fireEvent.pointerDown(handle, { button: 0, isPrimary: true, clientX: cardLeft(1) + 200, clientY: 130 });
    });
    act(() => {
      fireEvent.pointerMove(document, { clientX: cardLeft(1) + 150, clientY: 140 });
    });
    expect(document.querySelector("[data-entry-preview]")).toHaveTextContent("测试");
    act(() => {
      fireEvent.pointerMove(document, { clientX: ops.x, clientY: ops.y });
    });
    expect(sidebarRow("运维").closest("li")).toHaveAttribute("data-drop-target");
    expect(sidebarRow("开发").closest("li")).not.toHaveAttribute("data-drop-target");
    act(() => {
      fireEvent.pointerUp(document, { clientX: ops.x, clientY: ops.y });
    });
    await waitFor(() => expect(fakeBridge.callsOf("MoveEntry")).toEqual([[2, 2]]));
    expect(fakeBridge.callsOf("ReorderEntries")).toEqual([]);
    await waitFor(() => expect(screen.queryByRole("article", { name: "测试" })).not.toBeInTheDocument());
    expect(useLauncherStore.getState().notice?.message).toBe("入口已移动");
    expect(document.querySelector("[data-entry-preview]")).toBeNull();
  });

  it("by the pointer within its grid it still reorders the cards", async () => {
    fakeBridge.reply("ReorderEntries", () => null);
    await renderGroup("开发");
    const layout = layOut();
    layout.holding(1);
    act(() => {
      fireEvent.pointerDown(handleOf("测试"), { button: 0, isPrimary: true, clientX: cardLeft(1) + 200, clientY: 130 });
    });
    for (const x of [cardLeft(1) + 150, cardLeft(0) + 100]) {
      act(() => {
        fireEvent.pointerMove(document, { clientX: x, clientY: 150 });
      });
    }
    act(() => {
      fireEvent.pointerUp(document, { clientX: cardLeft(0) + 100, clientY: 150 });
    });
    await waitFor(() => expect(fakeBridge.callsOf("ReorderEntries")).toEqual([[1, [2, 1]]]));
    expect(fakeBridge.callsOf("MoveEntry")).toEqual([]);
  });

  const targetedRows = () =>
    [...document.querySelectorAll("li[data-drop-target] [data-group-id]")].map((row) => row.getAttribute("aria-label"));

  it("by the keyboard: left from the first column reaches the groups; focus goes to the group's row", async () => {
    await renderGroup("开发");
    layOut().holding(0);
    const user = userEvent.setup();
    handleOf("构建").focus();
    await user.keyboard(" ");
    expect(document.querySelector("[data-entry-preview]")).toHaveTextContent("构建");
    // The nearest row to the left (by the card's corners) is the second; down goes on to the third.
    await user.keyboard("{ArrowLeft}");
    expect(targetedRows()).toEqual(["运维"]);
    await user.keyboard("{ArrowDown}");
    expect(targetedRows()).toEqual(["工具"]);
    await user.keyboard(" ");
    await waitFor(() => expect(fakeBridge.callsOf("MoveEntry")).toEqual([[1, 3]]));
    // The card has left the group shown: focus goes on to the group it went to.
    await waitFor(() => expect(sidebarRow("工具")).toHaveFocus());
    expect(screen.queryByRole("article", { name: "构建" })).not.toBeInTheDocument();
    expect(targetedRows()).toEqual([]);
  });

  it("by the keyboard onto its own group nothing moves", async () => {
    await renderGroup("开发");
    layOut().holding(0);
    const user = userEvent.setup();
    handleOf("构建").focus();
    await user.keyboard(" {ArrowLeft}{ArrowUp}");
    expect(targetedRows()).toEqual(["开发"]);
    await user.keyboard(" ");
    expect(fakeBridge.callsOf("MoveEntry")).toEqual([]);
    expect(fakeBridge.callsOf("ReorderEntries")).toEqual([]);
    expect(screen.getByRole("article", { name: "构建" })).toBeInTheDocument();
    await waitFor(() => expect(handleOf("构建")).toHaveFocus());
  });
});
