import { describe, expect, it } from "vitest";
import {
  CARD_COMMAND_CLASSES,
  cardWidth,
  commandColumns,
  commandLine,
  ROW_COMMAND_CLASSES,
  shortCommandLine,
  shortenMiddle,
  textColumns,
} from "./commandLine";

describe("textColumns", () => {
  it.each([
    ["", 0],
    ["/bin/echo", 9],
    ["部署脚本", 8],
    ["ｆｕｌｌ", 8],
    ["🚀 go", 5],
    ["é", 1],
  ])("%j takes %i columns", (text, columns) => {
    expect(textColumns(text)).toBe(columns);
  });
});

describe("shortCommandLine", () => {
  const deploy = "/home/someone/projects/site/scripts/deploy-production.sh";
  it.each([
    // Fits: as it is, the arguments after a space.
    { path: "/bin/echo", args: "", max: 28, shown: "/bin/echo" },
    { path: "/bin/echo", args: "你好", max: 28, shown: "/bin/echo 你好" },
    { path: "npm", args: "run build", max: 13, shown: "npm run build" },
    // The path's middle goes; its start, the file name and the arguments stay.
    { path: deploy, args: "", max: 28, shown: "/home/s…deploy-production.sh" },
    { path: deploy, args: "", max: 37, shown: "/home/someone/pr…deploy-production.sh" },
    { path: deploy, args: "--to docs", max: 37, shown: "/home/…deploy-production.sh --to docs" },
    // Arguments too long to stand whole beside the file name are cut at their end.
    { path: deploy, args: "--target docs --verbose", max: 32, shown: "/hom…deploy-production.sh --tar…" },
    { path: deploy, args: "--target docs --verbose", max: 51, shown: "/home/…deploy-production.sh --target docs --verbose" },
    // No room for a start beside the file name: the file name comes first.
    { path: deploy, args: "--target docs --verbose", max: 23, shown: "…deploy-production.sh …" },
    { path: deploy, args: "--target docs --verbose", max: 26, shown: "/ho…deploy-production.sh …" },
    { path: deploy, args: "", max: 22, shown: "/…deploy-production.sh" },
    { path: deploy, args: "", max: 21, shown: "…deploy-production.sh" },
    // Wide characters count twice and are never split.
    { path: "/srv/工具/部署脚本.sh", args: "", max: 16, shown: "/srv…部署脚本.sh" },
    { path: "/srv/工具/部署脚本.sh", args: "", max: 15, shown: "/sr…部署脚本.sh" },
    { path: "/srv/工具/部署脚本.sh", args: "", max: 12, shown: "…部署脚本.sh" },
    // A file name too long for the line: the middle of the whole line goes.
    { path: "/opt/an-extremely-long-file-name-for-a-script.sh", args: "", max: 20, shown: "/opt/an-e…-script.sh" },
    // A bare command (no folder): the middle of the whole line goes.
    { path: "docker", args: "compose --profile production up --build", max: 24, shown: "docker comp…n up --build" },
  ])("$path $args in $max columns: $shown", ({ path, args, max, shown }) => {
    const entry = { scriptPath: path, arguments: args };
    const short = shortCommandLine(entry, max);
    expect(short).toBe(shown);
    expect(textColumns(short)).toBeLessThanOrEqual(max);
    expect(commandLine(entry)).toBe(args ? `${path} ${args}` : path);
  });
});

describe("shortenMiddle", () => {
  it.each([
    ["abcdefghij", 10, "abcdefghij"],
    ["abcdefghij", 9, "abcd…ghij"],
    ["abcdefghij", 6, "ab…hij"],
    ["部署部署部署", 7, "部…部署"],
    ["🚀🚀🚀🚀", 6, "🚀…🚀"],
  ])("%j in %i columns: %j", (text, max, shown) => {
    expect(shortenMiddle(text, max)).toBe(shown);
  });
});

describe("commandColumns", () => {
  it.each([
    // Grid width → card width (one to five columns) → its class.
    ["cards", 544, 32], // 860 × 560: two cards of 264 px
    ["cards", 864, 35], // 1180 × 760: three cards of 277 px
    ["cards", 872, 35], // the same without a scroll bar: three cards of 280 px
    ["cards", 236, 28], // the narrowest card
    ["cards", 700, 28], // three cards of 223 px
    ["cards", 472, 28], // two cards of 228 px
    ["cards", 455, 51], // one card of 455 px
    ["list", 544, 23],
    ["list", 864, 51],
    ["list", 1400, 138],
  ] as const)("%s %i px wide: %i columns", (view, width, columns) => {
    expect(commandColumns(view, width)).toBe(columns);
  });

  // 6.62 px a column at 11 px; a class's columns fit the narrowest width it takes.
  const COLUMN_PX = 6.62;
  it.each(CARD_COMMAND_CLASSES.map((widthClass) => [widthClass.from, widthClass.columns]))(
    "cards from %i px wide: %i columns fit inside the card's spacing",
    (from, columns) => {
      expect(columns * COLUMN_PX).toBeLessThanOrEqual(Math.max(from, 220) - 32);
    },
  );
  it.each(ROW_COMMAND_CLASSES.map((widthClass) => [widthClass.from, widthClass.columns]))(
    "rows from %i px wide: %i columns fit the command column",
    (from, columns) => {
      const width = Math.max(from, 470);
      const name = Math.min(224, Math.max(112, width * 0.22));
      expect(columns * COLUMN_PX).toBeLessThanOrEqual(width - 248 - name);
    },
  );

  it("a card is the grid's width shared by its columns, less the gaps", () => {
    expect(cardWidth(864)).toBeCloseTo((864 - 2 * 16) / 3);
  });
});
