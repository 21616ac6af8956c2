import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeBridge, SERVICE_METHODS, shellDispatch } from "../test/fakeBridge";
import {
  call,
  errorKind,
  fnv1a32,
  methodId,
  on,
  PREVIEW_CALL_ERROR,
  PREVIEW_WARNING,
  ServiceError,
} from "./runtime";
import { LauncherService, requestStateEarly } from "./service";

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("method ids", () => {
  it.each([
    ["", 0x811c9dc5],
    ["a", 0xe40c292c],
    // Computed separately with a plain FNV-1a script.
    ["talvane.LauncherService.GetState", 1890526146],
    ["talvane.LauncherService.ExecuteEntry", 665391730],
  ])("fnv1a32(%j) = %i", (text, expected) => {
    expect(fnv1a32(text)).toBe(expected);
  });

  it("hashes the qualified method name", () => {
    expect(methodId("GetState")).toBe(1890526146);
  });
});

describe("calls", () => {
  it("posts {id, args} for each binding, arguments by position", async () => {
    const group = { name: "开发", icon: "Folder" };
    const entry = {
      groupId: 1,
      name: "a",
      icon: "Terminal",
      scriptPath: "/x.sh",
      workingDirectory: "",
      arguments: "",
      showTerminal: false,
      parameters: [],
      environment: [],
      schedule: "",
    };
    const invocations: Record<(typeof SERVICE_METHODS)[number], [() => Promise<unknown>, unknown[]]> = {
      GetState: [() => LauncherService.GetState(), []],
      CreateGroup: [() => LauncherService.CreateGroup(group), [group]],
      UpdateGroup: [() => LauncherService.UpdateGroup(3, group), [3, group]],
      DeleteGroup: [() => LauncherService.DeleteGroup(3), [3]],
      ReorderGroups: [() => LauncherService.ReorderGroups([2, 1]), [[2, 1]]],
      CreateEntry: [() => LauncherService.CreateEntry(entry), [entry]],
      UpdateEntry: [() => LauncherService.UpdateEntry(7, entry), [7, entry]],
      DeleteEntry: [() => LauncherService.DeleteEntry(7), [7]],
      MoveEntry: [() => LauncherService.MoveEntry(7, 2), [7, 2]],
      DuplicateEntry: [() => LauncherService.DuplicateEntry(7), [7]],
      ReorderEntries: [() => LauncherService.ReorderEntries(2, [9, 7]), [2, [9, 7]]],
      ExecuteEntry: [() => LauncherService.ExecuteEntry(7), [7]],
      StopEntry: [() => LauncherService.StopEntry(7), [7]],
      GetLiveRuns: [() => LauncherService.GetLiveRuns(), []],
      RevealEntry: [() => LauncherService.RevealEntry(7), [7]],
      SelectScript: [() => LauncherService.SelectScript("/srv/run.sh"), ["/srv/run.sh"]],
      SelectDirectory: [() => LauncherService.SelectDirectory(), []],
      SelectIconImage: [() => LauncherService.SelectIconImage(), []],
      GetRunHistory: [() => LauncherService.GetRunHistory(7, 20), [7, 20]],
      ClearRunHistory: [() => LauncherService.ClearRunHistory(0), [0]],
      GetLastRuns: [() => LauncherService.GetLastRuns(), []],
      QuitApplication: [() => LauncherService.QuitApplication(), []],
      ExportCatalogue: [() => LauncherService.ExportCatalogue(), []],
      ImportCatalogue: [() => LauncherService.ImportCatalogue(), []],
      CheckCommand: [() => LauncherService.CheckCommand("make", "/src"), ["make", "/src"]],
    };
    expect(Object.keys(LauncherService).sort()).toEqual([...SERVICE_METHODS].sort());
    for (const method of SERVICE_METHODS) {
      fakeBridge.reply(method, () => method);
      const [invoke, args] = invocations[method];
      await expect(invoke()).resolves.toBe(method);
      expect(fakeBridge.calls.at(-1)).toEqual({ method, args });
    }
  });

  it("rejects with an Error whose message is the service's text", async () => {
    fakeBridge.fail("DeleteGroup", "分组不存在");
    const failure = await LauncherService.DeleteGroup(1).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe("分组不存在");
  });

  it("asks for object answers and rejects a failure with its text and its kind", async () => {
    fakeBridge.reply("GetState", () => ({ groups: [] }));
    await expect(LauncherService.GetState()).resolves.toEqual({ groups: [] });
    expect(fakeBridge.messages.at(-1)).toEqual({ id: methodId("GetState"), args: [], objectAnswer: true });

    const kinds = ["notFound", "invalid", "alreadyRunning", "storage", "system"] as const;
    for (const kind of kinds) {
      fakeBridge.fail("DeleteEntry", "入口不存在", kind);
      const failure = await LauncherService.DeleteEntry(1).catch((error: unknown) => error);
      expect(failure).toBeInstanceOf(ServiceError);
      expect({ message: (failure as Error).message, kind: errorKind(failure) }).toEqual({ message: "入口不存在", kind });
    }
    // Not a service failure: no kind of its own.
    expect(errorKind(new Error("x"))).toBe("system");
    expect(errorKind("x")).toBe("system");
  });

  it("turns a text rejection and a throwing handler into rejected Errors", async () => {
    const handler = window.webkit!.messageHandlers!.talvane!;
    const post = vi.spyOn(handler, "postMessage");
    post.mockReturnValueOnce(Promise.reject("文本失败"));
    await expect(call("GetState")).rejects.toThrow("文本失败");
    post.mockImplementationOnce(() => {
      throw new Error("同步失败");
    });
    await expect(call("GetState")).rejects.toThrow("同步失败");
  });
});

describe("the state asked for early", () => {
  it("is the answer of the next GetState, which does not ask again; the one after asks anew", async () => {
    let answers = 0;
    fakeBridge.reply("GetState", () => ({ groups: [], entries: [], answer: ++answers }));
    requestStateEarly();
    requestStateEarly(); // one early request at a time
    expect(fakeBridge.callsOf("GetState")).toHaveLength(1);
    await tick();
    await expect(LauncherService.GetState()).resolves.toMatchObject({ answer: 1 });
    expect(fakeBridge.callsOf("GetState")).toHaveLength(1);
    await expect(LauncherService.GetState()).resolves.toMatchObject({ answer: 2 });
    expect(fakeBridge.callsOf("GetState")).toHaveLength(2);
  });

  it("hands a failure to the GetState that takes it", async () => {
    fakeBridge.fail("GetState", "数据库无法打开");
    requestStateEarly();
    await tick();
    await expect(LauncherService.GetState()).rejects.toThrow("数据库无法打开");
  });
});

describe("events", () => {
  it("delivers each batch in order to the listeners of each name, and stops after unsubscribe", async () => {
    const seen: string[] = [];
    const offLog = on("execution:log", (event) => seen.push(`log:${event.data.text}`));
    const offOpen = on("execution:open-log", (event) => seen.push(`open:${event.data}`));
    await tick();

    shellDispatch([
      { name: "execution:log", data: { text: "a" } },
      { name: "execution:open-log", data: 7 },
      { name: "other", data: null },
      { name: "execution:log", data: { text: "b" } },
    ]);
    expect(seen).toEqual(["log:a", "open:7", "log:b"]);

    offLog();
    shellDispatch([
      { name: "execution:log", data: { text: "c" } },
      { name: "execution:open-log", data: 8 },
    ]);
    expect(seen).toEqual(["log:a", "open:7", "log:b", "open:8"]);
    offOpen();
  });

  it("survives batches that are not arrays, items without a name and a throwing listener", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const seen: unknown[] = [];
    const offA = on("x", () => {
      throw new Error("listener broke");
    });
    const offB = on("x", (event) => seen.push(event.data));
    await tick();
    shellDispatch("garbage");
    shellDispatch(null);
    shellDispatch([null, 5, { data: 1 }, { name: "x", data: 2 }]);
    expect(seen).toEqual([2]);
    expect(errors).toHaveBeenCalledTimes(1);
    offA();
    offB();
  });
});

describe("start-up", () => {
  afterEach(() => {
    vi.resetModules();
  });

  it("installs window.__talvane and then posts {ready: true}", async () => {
    vi.resetModules();
    delete window.__talvane;
    fakeBridge.reset();
    const post = vi.spyOn(fakeBridge.handler, "postMessage");
    post.mockImplementation((message) => {
      expect(typeof window.__talvane?.dispatch).toBe("function");
      return Promise.resolve(message);
    });
    await import("./runtime");
    expect(post.mock.calls).toEqual([[{ ready: true }]]);
  });

  it("keeps events that arrive before the first subscription and hands them over in order", async () => {
    vi.resetModules();
    const runtime = await import("./runtime");
    shellDispatch([{ name: "execution:log", data: 1 }]);
    shellDispatch([
      { name: "execution:log", data: 2 },
      { name: "execution:open-log", data: 3 },
    ]);
    const seen: unknown[] = [];
    runtime.on("execution:log", (event) => seen.push(event.data));
    runtime.on("execution:open-log", (event) => seen.push(`open ${String(event.data)}`));
    shellDispatch([{ name: "execution:log", data: 4 }]);
    expect(seen).toEqual([]);
    await tick();
    expect(seen).toEqual([1, 2, "open 3", 4]);
  });

  it("outside the desktop shell warns once and fails every call", async () => {
    vi.resetModules();
    delete window.webkit;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const runtime = await import("./runtime");
    const service = await import("./service");
    await expect(runtime.call("GetState")).rejects.toThrow(PREVIEW_CALL_ERROR);
    await expect(service.LauncherService.ExecuteEntry(1)).rejects.toThrow(PREVIEW_CALL_ERROR);
    expect(warn.mock.calls).toEqual([[PREVIEW_WARNING]]);
    expect(runtime.insideDesktopShell()).toBe(false);
  });
});
