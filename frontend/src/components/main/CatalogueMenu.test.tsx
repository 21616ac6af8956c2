import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import type { AppState, ImportReport } from "../../bridge/types";
import { initialLauncherState, useLauncherStore } from "../../store/launcherStore";
import { fakeBridge } from "../../test/fakeBridge";
import { entry, group } from "../../test/records";
import { catalogueDocumentNewer, NOT_CATALOGUE_DOCUMENT } from "../../texts";
// Loaded up front, so that a dialog drawn by mistake would show within one turn.
import "./ImportReportDialog";
import { MainWindow } from "./MainWindow";

type User = ReturnType<typeof userEvent.setup>;

const before: AppState = { groups: [group(1, "开发")], entries: [entry(1, 1, { name: "构建" })], settings: [] };
const after: AppState = {
  groups: [group(1, "开发"), group(2, "运维")],
  entries: [entry(1, 1, { name: "构建" }), entry(2, 1, { name: "部署" }), entry(3, 2, { name: "备份" })],
  settings: [],
};

const report: ImportReport = {
  file: "/home/user/talvane-catalogue-20250301.json",
  groups: [
    { name: "开发", created: false, entries: 1 },
    { name: "运维", created: true, entries: 1 },
  ],
  secrets: [{ entryId: 2, group: "开发", entry: "部署", detail: "TOKEN" }],
  schedules: [{ entryId: 3, group: "运维", entry: "备份", detail: "daily" }],
  schedulesReason: "无法使用 systemd 用户服务，定时运行未保存",
};

async function renderLoaded() {
  let state = before;
  fakeBridge.reply("GetState", () => state);
  render(<MainWindow />);
  await screen.findByText("1 个入口");
  return { catalogueBecomes: (next: AppState) => (state = next) };
}

async function choose(user: User, item: string) {
  await user.click(screen.getByRole("button", { name: "设置" }));
  await user.click(screen.getByRole("menuitem", { name: item }));
}

/** Lets every answer and update already under way finish. */
const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

const cardNames = () => screen.queryAllByRole("article", { hidden: true }).map((card) => card.getAttribute("aria-label"));

beforeEach(() => {
  useLauncherStore.setState({ ...initialLauncherState });
});

describe("the settings menu", () => {
  it("sits beside the appearance menu and offers the catalogue's export and import", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    const footer = screen.getByRole("button", { name: /^外观：/ }).closest("div.flex") as HTMLElement;
    expect(within(footer).getByRole("button", { name: "设置" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "设置" }));
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual(["导出目录…", "导入目录…"]);
  });

  it.each([
    ["a file chosen: a notice names it", "/tmp/talvane-catalogue-20250301.json", "success", "目录已导出到 /tmp/talvane-catalogue-20250301.json"],
    ["cancelled: no notice", "", null, null],
    ["failed: the service's text", null, "error", "写入目录文件失败: rename /x: permission denied"],
  ] as const)("导出目录…, %s", async (_case, path, tone, text) => {
    const user = userEvent.setup();
    await renderLoaded();
    if (path === null) fakeBridge.fail("ExportCatalogue", text!);
    else fakeBridge.reply("ExportCatalogue", () => path);
    await choose(user, "导出目录…");
    expect(fakeBridge.callsOf("ExportCatalogue")).toEqual([[]]);
    if (tone) {
      const toast = (await screen.findByText(text!)).closest("[data-notice-tone]");
      expect(toast).toHaveAttribute("data-notice-tone", tone);
    } else {
      await settle();
      expect(document.querySelector("[data-notice-tone]")).toBeNull();
    }
  });

  it("导入目录… reads the catalogue again and reports the groups, the secrets to set and the schedules left out", async () => {
    const user = userEvent.setup();
    const view = await renderLoaded();
    fakeBridge.reply("ImportCatalogue", () => {
      view.catalogueBecomes(after);
      return report;
    });
    await choose(user, "导入目录…");

    const dialog = await screen.findByRole("dialog", { name: "目录已导入" });
    expect(dialog).toHaveAccessibleDescription("共导入 2 个入口");
    expect(within(dialog).getByText(report.file)).toBeInTheDocument();
    const groups = within(within(dialog).getByRole("list", { name: "导入的分组" })).getAllByRole("listitem");
    expect(groups.map((row) => row.textContent)).toEqual(["合并到已有分组开发1 个入口", "新建分组运维1 个入口"]);
    const secrets = within(dialog).getByRole("region", { name: "以下密码变量需要在入口的编辑窗口中设置值：" });
    expect(within(secrets).getByRole("listitem")).toHaveTextContent("开发/部署 — TOKEN");
    const schedules = within(dialog).getByRole("region", {
      name: "以下定时运行未导入（无法使用 systemd 用户服务，定时运行未保存），可在入口的编辑窗口中重新设置：",
    });
    expect(within(schedules).getByRole("listitem")).toHaveTextContent("运维/备份 — daily");
    // The cards behind it show what was added.
    expect(fakeBridge.callsOf("GetState")).toHaveLength(2);
    expect(cardNames()).toEqual(["构建", "部署", "备份"]);

    await user.click(within(dialog).getAllByRole("button", { name: "关闭" }).at(-1)!);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("an import without secrets or schedules lists only its groups", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    fakeBridge.reply("ImportCatalogue", () => ({ ...report, secrets: [], schedules: [], schedulesReason: "" }));
    await choose(user, "导入目录…");
    const dialog = await screen.findByRole("dialog", { name: "目录已导入" });
    expect(within(dialog).queryAllByRole("region")).toEqual([]);
  });

  it("导入目录… cancelled shows nothing and reads nothing", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    fakeBridge.reply("ImportCatalogue", () => ({ ...report, file: "", groups: [], secrets: [], schedules: [] }));
    await choose(user, "导入目录…");
    await settle();
    expect(fakeBridge.callsOf("ImportCatalogue")).toHaveLength(1);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(fakeBridge.callsOf("GetState")).toHaveLength(1);
  });

  it.each([NOT_CATALOGUE_DOCUMENT, catalogueDocumentNewer(2, 1)])(
    "a file the service refuses (%s) gets a dialog with its text, and the catalogue stays",
    async (text) => {
      const user = userEvent.setup();
      await renderLoaded();
      fakeBridge.fail("ImportCatalogue", text, "invalid");
      await choose(user, "导入目录…");
      const dialog = await screen.findByRole("dialog", { name: "无法导入目录" });
      expect(within(dialog).getByRole("alert")).toHaveTextContent(text);
      expect(fakeBridge.callsOf("GetState")).toHaveLength(1);
      expect(cardNames()).toEqual(["构建"]);
    },
  );
});
