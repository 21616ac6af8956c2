// The page's side of the bridge contract (src/service/bridge_contract.json),
// which the service's tests check from the other side.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBridge, SERVICE_METHODS } from "../test/fakeBridge";
import { LOG_TEXT_LIMIT } from "../store/logText";
import {
  call,
  BRIDGE_HANDLER_NAME,
  DISPATCH_FUNCTION,
  ERROR_KEY,
  ERROR_KIND_KEY,
  METHOD_ID_PREFIX,
  OBJECT_ANSWER_FLAG,
  RESULT_KEY,
} from "./runtime";
import { LauncherService } from "./service";
import {
  ERROR_KINDS,
  EXECUTION_LOG_EVENT,
  EXECUTION_OPEN_LOG_EVENT,
  OPEN_PALETTE_EVENT,
  SHOW_LAST_RUN_EVENT,
  CONFIRM_QUIT_EVENT,
  RECORD_KEYS,
  STOP_NOTICE_TEXT,
  TERMINAL_NOTICE_TEXT,
  type EntryInput,
  type GroupInput,
  type RecordName,
  type ServiceEvents,
} from "./types";

vi.mock("./runtime", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./runtime")>()),
  call: vi.fn(() => Promise.resolve(null)),
}));

interface Contract {
  transport: { handlerName: string; methodIdPrefix: string; dispatchFunction: string; logTextLimit: number };
  answers: {
    objectAnswerFlag: string;
    resultKey: string;
    errorKey: string;
    errorKindKey: string;
    errorKinds: string[];
  };
  methods: { name: string; args: string[]; returns: string }[];
  events: Record<string, string>;
  systemLines: { stopNotice: string; terminalNotice: string };
  records: Record<string, string[]>;
}

const contract = JSON.parse(
  readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "../../../src/service/bridge_contract.json"), "utf8"),
) as Contract;

const sorted = (names: Iterable<string>) => [...names].sort();

describe("methods", () => {
  const groupInput: GroupInput = { name: "开发", icon: "Folder" };
  const entryInput: EntryInput = {
    groupId: 1,
    name: "构建",
    icon: "Terminal",
    scriptPath: "/x.sh",
    workingDirectory: "",
    arguments: "",
    showTerminal: false,
    parameters: [{ name: "target", label: "目标", kind: "choice", defaultValue: "a", choices: ["a", "b"], required: true }],
    environment: [{ name: "TOKEN", value: "", secret: true, valueSet: true }],
    schedule: "Mon..Fri 09:00",
  };
  // A distinct value for each argument kind the contract names.
  const sampleArgument: Record<string, (position: number) => unknown> = {
    id: (position) => 10 + position,
    ids: (position) => [position, 2, 1],
    integer: (position) => 20 + position,
    GroupInput: () => groupInput,
    EntryInput: () => entryInput,
    "ParameterValues?": () => ({ target: "b" }),
    string: (position) => `/text/${position}`,
    "string?": (position) => `/path/${position}`,
  };
  const callMock = vi.mocked(call);

  beforeEach(() => callMock.mockClear());

  it("LauncherService has exactly the contract's methods", () => {
    expect(sorted(Object.keys(LauncherService))).toEqual(sorted(contract.methods.map((method) => method.name)));
  });

  it.each(contract.methods)("$name calls call() with its name and its arguments by position", (method) => {
    const binding = LauncherService[method.name as keyof typeof LauncherService] as (
      ...args: unknown[]
    ) => Promise<unknown>;
    expect(binding.length).toBe(method.args.length);
    const args = method.args.map((kind, position) => {
      const make = sampleArgument[kind];
      if (!make) throw new Error(`no sample for argument kind ${kind}`);
      return make(position);
    });
    void binding(...args);
    expect(callMock.mock.calls).toEqual([[method.name, ...args]]);
  });

  it("ExecuteEntry sends its values only when given", () => {
    void LauncherService.ExecuteEntry(3);
    void LauncherService.ExecuteEntry(4, {});
    expect(callMock.mock.calls).toEqual([["ExecuteEntry", 3], ["ExecuteEntry", 4, {}]]);
  });

  it("the pickers send the current path only when given", () => {
    void LauncherService.SelectScript();
    void LauncherService.SelectScript("");
    void LauncherService.SelectDirectory();
    void LauncherService.SelectDirectory("/srv");
    expect(callMock.mock.calls).toEqual([["SelectScript"], ["SelectScript", ""], ["SelectDirectory"], ["SelectDirectory", "/srv"]]);
  });

  it("every return names null, boolean, string or a record the page knows (or a list of one)", () => {
    for (const { returns } of contract.methods) {
      const record = returns.replace(/\[\]$/, "");
      expect(["null", "boolean", "string", ...Object.keys(RECORD_KEYS)]).toContain(record);
    }
  });

  it("the fake bridge answers exactly the contract's methods", () => {
    expect(sorted(SERVICE_METHODS)).toEqual(sorted(contract.methods.map((method) => method.name)));
  });
});

describe("records", () => {
  it("the page's records are the contract's, each with the same keys", () => {
    expect(sorted(Object.keys(RECORD_KEYS))).toEqual(sorted(Object.keys(contract.records)));
    for (const [name, keys] of Object.entries(contract.records)) {
      expect({ name, keys: sorted(RECORD_KEYS[name as RecordName]) }).toEqual({ name, keys: sorted(keys) });
    }
  });
});

describe("events", () => {
  it("the page listens for the contract's event names", () => {
    // Complete by construction: a missing or extra name does not compile.
    const names: Record<keyof ServiceEvents, true> = {
      [EXECUTION_LOG_EVENT]: true,
      [EXECUTION_OPEN_LOG_EVENT]: true,
      [OPEN_PALETTE_EVENT]: true,
      [SHOW_LAST_RUN_EVENT]: true,
      [CONFIRM_QUIT_EVENT]: true,
    };
    expect(sorted(Object.keys(names))).toEqual(sorted(Object.keys(contract.events)));
  });
});

describe("system lines", () => {
  it("the service's lines the page shows as a run's state are the contract's", () => {
    expect({ stopNotice: STOP_NOTICE_TEXT, terminalNotice: TERMINAL_NOTICE_TEXT }).toEqual({
      stopNotice: contract.systemLines.stopNotice,
      terminalNotice: contract.systemLines.terminalNotice,
    });
  });
});

describe("transport", () => {
  it("handler name, method id prefix, dispatch function and the log's limit are the contract's", () => {
    expect({
      handlerName: BRIDGE_HANDLER_NAME,
      methodIdPrefix: METHOD_ID_PREFIX,
      dispatchFunction: DISPATCH_FUNCTION,
      logTextLimit: LOG_TEXT_LIMIT,
    }).toEqual(contract.transport);
  });

  it("the runtime installed the dispatch function where the contract says the shell finds it", () => {
    const path = contract.transport.dispatchFunction.split(".");
    expect(path[0]).toBe("window");
    let value: unknown = window;
    for (const key of path.slice(1)) value = (value as Record<string, unknown> | undefined)?.[key];
    expect(typeof value).toBe("function");
  });

  it("object answers use the contract's flag, keys and error kinds", () => {
    const { comment: _comment, ...answers } = contract.answers as Contract["answers"] & { comment?: string };
    expect({
      objectAnswerFlag: OBJECT_ANSWER_FLAG,
      resultKey: RESULT_KEY,
      errorKey: ERROR_KEY,
      errorKindKey: ERROR_KIND_KEY,
      errorKinds: [...ERROR_KINDS],
    }).toEqual(answers);
  });

  it("no record has a key of its own named as an object answer's key", () => {
    for (const keys of Object.values(contract.records)) {
      expect(keys).not.toContain(ERROR_KIND_KEY);
      expect(keys).not.toContain(RESULT_KEY);
    }
  });

  it("the test shell registers its handler under the contract's name", () => {
    expect(window.webkit?.messageHandlers?.[contract.transport.handlerName]).toBe(fakeBridge.handler);
  });
});
