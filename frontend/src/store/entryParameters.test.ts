import { describe, expect, it } from "vitest";
import type { EnvironmentVariable, Parameter, ParameterValues } from "../bridge/types";
import {
  environmentErrors,
  hasPlaceholder,
  initialRunValues,
  missingValues,
  parameterErrors,
  rerunValues,
} from "./entryParameters";

const parameter = (name: string, fields: Partial<Parameter> = {}): Parameter => ({
  name,
  label: name,
  kind: "text",
  defaultValue: "",
  choices: [],
  required: false,
  ...fields,
});
const variable = (name: string): EnvironmentVariable => ({ name, value: "", secret: false, valueSet: true });

describe("parameter rules", () => {
  it.each([
    { case: "valid names", list: [parameter("a"), parameter("_b2"), parameter("Z_9")], args: "", errors: ["", "", ""] },
    {
      case: "names that are no identifiers",
      list: [parameter(""), parameter("9a"), parameter("a-b"), parameter("名"), parameter("a b")],
      args: "",
      errors: Array(5).fill("参数名称只能包含字母、数字和下划线，且不能以数字开头"),
    },
    { case: "a repeated name (the later row)", list: [parameter("a"), parameter("b"), parameter("a")], args: "", errors: ["", "", "参数名称不能重复"] },
    { case: "a blank label", list: [parameter("a", { label: "  " })], args: "", errors: ["参数标签不能为空"] },
    { case: "a choice without options", list: [parameter("a", { kind: "choice", choices: ["", " "] })], args: "", errors: ["选项参数至少需要一个选项"] },
    {
      case: "a choice's default outside its options",
      list: [parameter("a", { kind: "choice", choices: ["x", "y"], defaultValue: "z" })],
      args: "",
      errors: ["默认值必须是选项之一"],
    },
    {
      case: "a choice's default among its trimmed options, or empty",
      list: [parameter("a", { kind: "choice", choices: [" x ", "y"], defaultValue: "x" }), parameter("b", { kind: "choice", choices: ["x"] })],
      args: "",
      errors: ["", ""],
    },
    {
      case: "a secret's placeholder in the arguments",
      list: [parameter("token", { kind: "secret" }), parameter("user")],
      args: "--token {token} --user {user}",
      errors: ["密码参数不能放在参数字符串中", ""],
    },
    {
      case: "a secret's name that is no whole placeholder",
      list: [parameter("token", { kind: "secret" })],
      args: "--x={token} {tokens} token",
      errors: [""],
    },
  ])("$case", ({ list, args, errors }) => {
    expect(parameterErrors(list, args)).toEqual(errors);
  });

  it("environment names are identifiers, each once", () => {
    expect(environmentErrors([variable("PATH"), variable("1X"), variable("PATH"), variable("_x")])).toEqual([
      "",
      "环境变量名称只能包含字母、数字和下划线，且不能以数字开头",
      "环境变量名称不能重复",
      "",
    ]);
  });

  it.each([
    ["{a}", true],
    ["x {a} y", true],
    ["x\t{a}", true],
    ["{a}x", false],
    ["{ab}", false],
    ["", false],
  ])("placeholder in %j: %s", (text, found) => {
    expect(hasPlaceholder(text, "a")).toBe(found);
  });
});

describe("run values", () => {
  const list = [
    parameter("host", { defaultValue: "localhost" }),
    parameter("mode", { kind: "choice", choices: ["dev", "prod"], defaultValue: "dev" }),
    parameter("token", { kind: "secret", required: true }),
    parameter("file", { kind: "file", required: true }),
  ];

  it.each([
    { case: "no last run: the defaults", last: null, values: { host: "localhost", mode: "dev", token: "", file: "" } },
    {
      case: "the last run's values, never a secret",
      last: { host: "", mode: "prod", token: "••••••", file: "/a b.txt" },
      values: { host: "", mode: "prod", token: "", file: "/a b.txt" },
    },
    {
      case: "a remembered choice no longer offered gives way to the default",
      last: { mode: "staging", extra: "x" },
      values: { host: "localhost", mode: "dev", token: "", file: "" },
    },
  ])("$case", ({ last, values }) => {
    expect(initialRunValues(list, last as ParameterValues | null)).toEqual(values);
  });

  it("a required value left empty is refused with its label", () => {
    expect(missingValues(list, { host: "", mode: "dev", token: "", file: "x" })).toEqual({ token: "缺少必填参数：token" });
    expect(missingValues(list, { token: "s", file: "x" })).toEqual({});
  });

  it.each([
    { case: "a secret asks again", list, past: { host: "h", mode: "prod", token: "••••••", file: "f" }, values: null },
    {
      case: "the past values of the current parameters",
      list: [parameter("host"), parameter("mode", { kind: "choice", choices: ["dev", "prod"] })],
      past: { host: "h", mode: "prod", gone: "x" },
      values: { host: "h", mode: "prod" },
    },
    {
      case: "a value the run lacks is left to the default",
      list: [parameter("host", { required: true, defaultValue: "d" }), parameter("port")],
      past: {},
      values: {},
    },
    { case: "a required value the run lacks without a default asks", list: [parameter("host", { required: true })], past: {}, values: null },
  ])("re-run: $case", ({ list: parameters, past, values }) => {
    expect(rerunValues(parameters, past as ParameterValues)).toEqual(values);
  });
});
