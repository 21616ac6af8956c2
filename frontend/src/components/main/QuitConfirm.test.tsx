import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { Page } from "../../App";
import { initialLauncherState, useLauncherStore } from "../../store/launcherStore";
import { fakeBridge, shellDispatch } from "../../test/fakeBridge";
import { quitRunNames } from "./QuitConfirm";

const mainView = vi.hoisted(() => ({ broken: false }));

// The main view stands in for itself, or for a view whose drawing failed.
vi.mock("./MainWindow", () => ({
  MainWindow: () => {
    if (mainView.broken) throw new Error("render failed");
    return <main>主视图</main>;
  },
}));

const ask = (data: unknown) => act(async () => shellDispatch([{ name: "app:confirm-quit", data }]));

beforeEach(() => {
  useLauncherStore.setState({ ...initialLauncherState });
  mainView.broken = false;
  fakeBridge.reply("QuitApplication", () => null);
});

describe("the question before the window closes with runs going", () => {
  it.each([
    [["watcher", "server"], ["watcher", "server"]],
    [["构建"], ["构建"]],
    [[], null],
    [[1, 2], null],
    [["a", 2], null],
    ["watcher", null],
    [null, null],
    [{ names: ["a"] }, null],
  ])("the event's data %j gives the names %j", (data, names) => {
    expect(quitRunNames(data)).toEqual(names);
  });

  it("names the runs; 取消 keeps them, 终止并退出 answers the shell", async () => {
    const user = userEvent.setup();
    render(<Page />);
    for (const data of [null, [], [1, 2], "watcher"]) await ask(data);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();

    await ask(["watcher", "server"]);
    let dialog = await screen.findByRole("dialog", {
      name: "有 2 个入口正在运行",
      description: "正在运行：watcher、server。退出会先终止它们，它们的运行记录会保留。",
    });
    await user.click(within(dialog).getByRole("button", { name: "取消" }));
    await vi.waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(fakeBridge.callsOf("QuitApplication")).toEqual([]);

    await ask(["server"]);
    dialog = await screen.findByRole("dialog", { name: "有 1 个入口正在运行" });
    await user.click(within(dialog).getByRole("button", { name: "终止并退出" }));
    expect(fakeBridge.callsOf("QuitApplication")).toEqual([[]]);
  });

  it("is still asked and answered when the main view failed to draw", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    mainView.broken = true;
    const user = userEvent.setup();
    render(<Page />);
    expect(screen.getByRole("alert")).toHaveTextContent("页面出现错误");
    await ask(["watcher"]);
    const dialog = await screen.findByRole("dialog", { name: "有 1 个入口正在运行" });
    await user.click(within(dialog).getByRole("button", { name: "终止并退出" }));
    expect(fakeBridge.callsOf("QuitApplication")).toEqual([[]]);
  });
});
