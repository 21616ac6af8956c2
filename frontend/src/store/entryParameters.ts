// The rules an entry's parameters and environment follow, checked on the page
// before saving or running with the service's own texts, and the values a
// run dialog starts from.
import type { EnvironmentVariable, Parameter, ParameterValues } from "../bridge/types";
import {
  CHOICE_WITHOUT_OPTIONS,
  DEFAULT_NOT_A_CHOICE,
  missingParameterText,
  PARAMETER_LABEL_EMPTY,
  PARAMETER_NAME_DUPLICATE,
  PARAMETER_NAME_INVALID,
  SECRET_PLACEHOLDER_IN_ARGUMENTS,
  VARIABLE_NAME_DUPLICATE,
  VARIABLE_NAME_INVALID,
} from "../texts";

const IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_]*$/;

/** Whether a name may name a parameter or a variable. */
export const isIdentifier = (name: string) => IDENTIFIER.test(name);

/** A choice parameter's options as sent: each trimmed, empty ones left out. */
export const cleanChoices = (choices: readonly string[]) =>
  choices.map((choice) => choice.trim()).filter((choice) => choice !== "");

/** Whether `{name}` stands as a whole word (between spaces or the ends) in an argument string. */
export function hasPlaceholder(argumentsText: string, name: string): boolean {
  return argumentsText.split(/\s+/).includes(`{${name}}`);
}

/** Each name's error: invalid, or a repeat of an earlier one (""when neither). */
function nameErrors(names: readonly string[], invalid: string, duplicate: string): string[] {
  return names.map((name, index) => (!isIdentifier(name) ? invalid : names.indexOf(name) < index ? duplicate : ""));
}

/** The first refusal of each parameter ("" for a valid one), in the service's order of checks. */
export function parameterErrors(parameters: readonly Parameter[], argumentsText: string): string[] {
  const names = nameErrors(
    parameters.map((parameter) => parameter.name),
    PARAMETER_NAME_INVALID,
    PARAMETER_NAME_DUPLICATE,
  );
  return parameters.map((parameter, index) => {
    if (names[index]) return names[index];
    if (parameter.label.trim() === "") return PARAMETER_LABEL_EMPTY;
    if (parameter.kind === "choice") {
      const choices = cleanChoices(parameter.choices);
      if (choices.length === 0) return CHOICE_WITHOUT_OPTIONS;
      if (parameter.defaultValue !== "" && !choices.includes(parameter.defaultValue)) return DEFAULT_NOT_A_CHOICE;
    }
    if (parameter.kind === "secret" && hasPlaceholder(argumentsText, parameter.name)) {
      return SECRET_PLACEHOLDER_IN_ARGUMENTS;
    }
    return "";
  });
}

/** The first refusal of each environment variable ("" for a valid one). */
export function environmentErrors(environment: readonly EnvironmentVariable[]): string[] {
  return nameErrors(
    environment.map((variable) => variable.name),
    VARIABLE_NAME_INVALID,
    VARIABLE_NAME_DUPLICATE,
  );
}

/** Whether running the entry asks for a secret, which is never remembered. */
export const hasSecretParameter = (parameters: readonly Parameter[]) =>
  parameters.some((parameter) => parameter.kind === "secret");

/**
 * The values a run dialog starts with: for each parameter the value it last
 * ran with, else its default. Secrets start empty; a remembered value that is
 * no longer one of a choice's options gives way to the default.
 */
export function initialRunValues(parameters: readonly Parameter[], last: ParameterValues | null | undefined): ParameterValues {
  const values: ParameterValues = {};
  for (const parameter of parameters) {
    const remembered = last && Object.hasOwn(last, parameter.name) ? last[parameter.name] : undefined;
    const fits =
      typeof remembered === "string" && (parameter.kind !== "choice" || parameter.choices.includes(remembered));
    values[parameter.name] = parameter.kind === "secret" ? "" : fits ? remembered : parameter.defaultValue;
  }
  return values;
}

/** The error of each required parameter left empty, by name. */
export function missingValues(parameters: readonly Parameter[], values: ParameterValues): Record<string, string> {
  const errors: Record<string, string> = {};
  for (const parameter of parameters) {
    if (parameter.required && (values[parameter.name] ?? "") === "") {
      errors[parameter.name] = missingParameterText(parameter.label);
    }
  }
  return errors;
}

/**
 * The values to run again with, from a past run: the entry's current
 * parameters that the run had (secrets never); null when the entry has to
 * ask first (a secret, or a required value the run lacks and no default
 * gives).
 */
export function rerunValues(parameters: readonly Parameter[], past: ParameterValues): ParameterValues | null {
  if (hasSecretParameter(parameters)) return null;
  const values: ParameterValues = {};
  for (const parameter of parameters) {
    const value = Object.hasOwn(past, parameter.name) ? past[parameter.name] : undefined;
    if (typeof value === "string" && (parameter.kind !== "choice" || parameter.choices.includes(value))) {
      values[parameter.name] = value;
    } else if (parameter.required && parameter.defaultValue === "") {
      return null;
    }
  }
  return values;
}
