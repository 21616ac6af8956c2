import { describe, expect, it } from "vitest";
import { entry, group } from "../../test/records";
import {
  contentCase,
  deletionTexts,
  effectiveSelection,
  entryCounts,
  frequencyOrder,
  groupSections,
  openLogEntryId,
  parseEntryView,
  parseSortMode,
  readEntryView,
  runningEntryIds,
  runningIn,
  searchQuery,
  visibleEntries,
} from "./derive";

describe("visible entries", () => {
  const entries = [
    entry(1, 1, { name: "Deploy", scriptPath: "/srv/deploy.sh", arguments: "--prod" }),
    entry(2, 2, { name: "构建前端", scriptPath: "npm", arguments: "run build" }),
    entry(3, 1, { name: "Backup", scriptPath: "/opt/backup.py" }),
    entry(4, 9, { name: "Orphan", scriptPath: "/srv/deploy-old.sh" }),
  ];

  it.each([
    ["no query, all groups", "", null, [1, 2, 3, 4]],
    ["only spaces filter nothing", "   ", null, [1, 2, 3, 4]],
    ["selected group, store order", "", 1, [1, 3]],
    ["case is ignored, surrounding blanks do not count", "  DEPLOY ", null, [1, 4]],
    ["matches the path", "backup.py", null, [3]],
    ["matches the arguments", "--PROD", null, [1]],
    ["Chinese name", "前端", null, [2]],
    ["a space joins name and path", "deploy /srv", null, [1]],
    ["a space joins path and arguments", "npm run", null, [2]],
    ["group and query together", "deploy", 9, [4]],
    ["nothing matches", "deploy", 2, []],
  ])("%s", (_case, searchText, selected, ids) => {
    expect(visibleEntries(entries, selected, searchQuery(searchText)).map((e) => e.id)).toEqual(ids);
  });
});

describe("frequency order", () => {
  it("sorts by count, then later click time, then smaller id; never-run entries last by id", () => {
    const entries = [
      entry(1, 1),
      entry(2, 1, { clickCount: 3, lastClickedAt: "2025-03-01T10:00:00Z" }),
      entry(3, 1, { clickCount: 5, lastClickedAt: "2025-01-01T00:00:00Z" }),
      entry(4, 1, { clickCount: 3, lastClickedAt: "2025-03-02T09:00:00Z" }),
      entry(5, 1, { clickCount: 3, lastClickedAt: "2025-03-01T10:00:00Z" }),
      entry(6, 2),
      entry(7, 2, { clickCount: 3, lastClickedAt: undefined as unknown as string }),
    ];
    expect(frequencyOrder(entries).map((e) => e.id)).toEqual([3, 4, 2, 5, 7, 1, 6]);
    expect(entries.map((e) => e.id)).toEqual([1, 2, 3, 4, 5, 6, 7]);
  });
});

describe("counts, sections and selection", () => {
  const groups = [group(1), group(2), group(3)];
  const entries = [entry(1, 1), entry(2, 3), entry(3, 1), entry(4, 7)];

  it("counts every entry of the store per group", () => {
    expect([...entryCounts(entries)]).toEqual([
      [1, 2],
      [3, 1],
      [7, 1],
    ]);
  });

  it("makes one section per group in store order, skipping groups without visible entries", () => {
    const sections = groupSections(groups, entries);
    expect(sections.map((s) => [s.group.id, s.entries.map((e) => e.id)])).toEqual([
      [1, [1, 3]],
      [3, [2]],
    ]);
  });

  it.each([
    [null, null],
    [2, 2],
    [5, null],
  ])("selection %s resolves to %s", (selected, expected) => {
    expect(effectiveSelection(groups, selected)?.id ?? null).toBe(expected);
  });
});

describe("content case", () => {
  const base = {
    loading: false,
    loadError: "",
    hasGroups: true,
    visibleCount: 2,
    searchText: "",
    selectedGroupId: null,
    sortMode: "default" as const,
  };
  it.each([
    ["loading wins over everything", { loading: true, loadError: "x", hasGroups: false }, "loading"],
    ["load error", { loadError: "database is locked", hasGroups: false }, "load-error"],
    ["no group, whatever the search", { hasGroups: false, visibleCount: 0, searchText: "abc" }, "no-group"],
    ["nothing visible with search text", { visibleCount: 0, searchText: "abc" }, "no-match"],
    ["nothing visible, search of blanks still counts as text", { visibleCount: 0, searchText: "  " }, "no-match"],
    ["nothing visible without search", { visibleCount: 0 }, "no-entry"],
    ["all entries by frequency", { sortMode: "frequency" as const }, "frequency"],
    ["all entries by default order", {}, "sections"],
    ["a group selected ignores the sort mode", { selectedGroupId: 3, sortMode: "frequency" as const }, "group"],
  ])("%s", (_case, fields, expected) => {
    expect(contentCase({ ...base, ...fields })).toBe(expected);
  });
});

describe("small rules", () => {
  it.each([
    ["list", "list"],
    ["cards", "cards"],
    ["List", "cards"],
    [null, "cards"],
    ["", "cards"],
  ])("stored entry view %s reads as %s", (stored, view) => {
    expect(parseEntryView(stored)).toBe(view);
  });

  it("an entry view that cannot be read is the cards", () => {
    const broken = {
      getItem: () => {
        throw new Error("storage switched off");
      },
    };
    expect(readEntryView(broken)).toBe("cards");
    expect(readEntryView(null)).toBe("cards");
  });

  it("running entries come in the sections' order, then any other by id", () => {
    const groups = [group(2), group(1)];
    const entries = [entry(1, 1), entry(2, 2), entry(3, 1), entry(4, 2), entry(5, 9)];
    const going = { status: "running" };
    const runStates = { 1: going, 3: going, 4: going, 5: going, 12: going, 8: going, 2: { status: "success" } };
    expect(runningEntryIds(groups, entries, runStates)).toEqual([4, 1, 3, 5, 8, 12]);
    expect(runningEntryIds(groups, entries, {})).toEqual([]);
  });

  it.each([
    ["frequency", "frequency"],
    ["default", "default"],
    ["Frequency", "default"],
    [null, "default"],
    ["", "default"],
  ])("stored sort mode %s reads as %s", (stored, mode) => {
    expect(parseSortMode(stored)).toBe(mode);
  });

  it.each([
    [7, 7],
    ["12", 12],
    [0, null],
    [-3, null],
    [1.5, null],
    ["abc", null],
    [null, null],
    [undefined, null],
    [{}, null],
    [2 ** 53, null],
  ])("open-log value %s gives %s", (value, id) => {
    expect(openLogEntryId(value)).toBe(id);
  });

  // Group 1 holds 启动后端, 构建前端 and 监视; group 2 holds 部署; group 3 nothing.
  const held = [
    entry(1, 1, { name: "启动后端" }),
    entry(2, 2, { name: "部署" }),
    entry(3, 1, { name: "构建前端" }),
    entry(4, 1, { name: "监视" }),
  ];
  it.each([
    ["an empty group", group(3, "空"), [], "该分组下的所有入口也会一并删除，此操作无法撤销。"],
    ["a group whose entries rest", group(1, "开发"), [2], "该分组包含 3 个入口。该分组下的所有入口也会一并删除，此操作无法撤销。"],
    [
      "a group with one run",
      group(1, "开发"),
      [3, 2],
      "该分组包含 3 个入口，其中 1 个正在运行：构建前端。删除会先终止它们。该分组下的所有入口也会一并删除，此操作无法撤销。",
    ],
    [
      "a group with two runs",
      group(1, "开发"),
      [1, 4],
      "该分组包含 3 个入口，其中 2 个正在运行：启动后端、监视。删除会先终止它们。该分组下的所有入口也会一并删除，此操作无法撤销。",
    ],
  ])("the group delete confirmation of %s", (_case, record, running, description) => {
    expect(deletionTexts({ kind: "group", record }, held, (id) => running.includes(id))).toEqual({
      title: `删除分组“${record.name}”？`,
      description,
    });
  });

  it.each([
    [false, "入口配置会从本地数据库中删除，此操作无法撤销。"],
    [true, "该入口正在运行，删除会先终止它。入口配置会从本地数据库中删除，此操作无法撤销。"],
  ])("the entry delete confirmation, running %s", (running, description) => {
    expect(deletionTexts({ kind: "entry", record: held[0]! }, held, () => running)).toEqual({
      title: "删除入口“启动后端”？",
      description,
    });
  });

  it("counts runs by their run state: pending and elsewhere run, answers do not", () => {
    const running = runningIn({
      1: { status: "running" },
      2: { status: "success" },
      3: { status: "stopped" },
    });
    expect([1, 2, 3, 4].map(running)).toEqual([true, false, false, false]);
  });
});
