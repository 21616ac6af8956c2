import type { ReactNode } from "react";
import { PARAMETER_KINDS, type EnvironmentVariable, type Parameter, type ParameterKind } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { cleanChoices } from "../../store/entryParameters";
import {
  ADD_PARAMETER,
  ADD_VARIABLE,
  CHOICES_HINT,
  ENVIRONMENT_SECTION,
  FIELD_LABELS,
  PARAMETER_KIND_LABELS,
  PARAMETERS_SECTION,
  SECRET_NOT_SET,
  SECRET_SET,
} from "../../texts";
import { Select } from "../ui/Select";
import { SortableRows, type Row } from "./SortableRows";

/**
 * A variable as the editor holds it: the fields sent, and the name under
 * which the keyring holds a value for it (null when it holds none), which an
 * empty secret field keeps while the name and the secret mark stay.
 */
export interface VariableDraft {
  variable: EnvironmentVariable;
  storedName: string | null;
}

export const variableDraft = (variable: EnvironmentVariable): VariableDraft => ({
  variable: { ...variable, value: variable.secret ? "" : variable.value },
  storedName: variable.secret && variable.valueSet ? variable.name : null,
});

/** Whether a secret variable will have a value: one typed now, or the stored one kept. */
export function secretValueSet({ variable, storedName }: VariableDraft): boolean {
  return variable.value !== "" || (variable.secret && storedName !== null && storedName === variable.name);
}

/** The variable as sent: a secret's stored value is kept by "" with valueSet, never read back. */
export function variableToSend(draft: VariableDraft): EnvironmentVariable {
  const { name, value, secret } = draft.variable;
  return { name, value, secret, valueSet: secret ? secretValueSet(draft) : true };
}

/** The parameter as sent: a secret has no default, only a choice has options. */
export function parameterToSend(parameter: Parameter): Parameter {
  const { name, label, kind, defaultValue, choices, required } = parameter;
  return {
    name,
    label,
    kind,
    defaultValue: kind === "secret" ? "" : defaultValue,
    choices: kind === "choice" ? cleanChoices(choices) : [],
    required,
  };
}

const blankParameter = (): Parameter => ({
  name: "",
  label: "",
  kind: "text",
  defaultValue: "",
  choices: [],
  required: false,
});

const blankVariable = (): VariableDraft => ({
  variable: { name: "", value: "", secret: false, valueSet: false },
  storedName: null,
});

const compactInput = "field-input h-8 rounded-lg px-2.5 text-xs";
const kindOptions = PARAMETER_KINDS.map((kind) => ({ value: kind, label: PARAMETER_KIND_LABELS[kind] }));

/** A field with its small label above it (the control names itself with the same text, aria-label). */
function Field({ label, aside, className, children }: { label: string; aside?: ReactNode; className?: string; children: ReactNode }) {
  return (
    <div className={cn("flex min-w-0 flex-col gap-1", className)}>
      <div className="flex items-center justify-between gap-2 text-[11px] font-medium text-slate-600 dark:text-slate-300">
        <span aria-hidden="true">{label}</span>
        {aside}
      </div>
      {children}
    </div>
  );
}

function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange(checked: boolean): void }) {
  return (
    <label className="flex h-8 shrink-0 items-center gap-1.5 self-end text-xs text-slate-700 dark:text-slate-200">
      <input
        type="checkbox"
        className="size-4 accent-sky-700"
        checked={checked}
        onChange={(event) => onChange(event.target.checked)}
      />
      {label}
    </label>
  );
}

export interface ParameterSectionProps {
  rows: readonly Row<Parameter>[];
  onRowsChange(rows: Row<Parameter>[]): void;
  errors: readonly string[];
}

/** "运行参数": what a run asks for, in order. */
export function ParameterSection({ rows, onRowsChange, errors }: ParameterSectionProps) {
  const change = (key: number, fields: Partial<Parameter>) =>
    onRowsChange(rows.map((row) => (row.key === key ? { key, value: { ...row.value, ...fields } } : row)));
  return (
    <SortableRows
      title={PARAMETERS_SECTION}
      addLabel={ADD_PARAMETER}
      rows={rows}
      onRowsChange={onRowsChange}
      blank={blankParameter}
      rowName={(value, index) => value.name || `${PARAMETERS_SECTION} ${index + 1}`}
      errors={errors}
    >
      {({ key, value }, _index, { autoFocus }) => (
        <div className="flex flex-col gap-2">
          <div className="grid grid-cols-[minmax(0,1fr)_minmax(0,1fr)_96px] gap-2">
            <Field label={FIELD_LABELS.name}>
              <input
                aria-label={FIELD_LABELS.name}
                type="text"
                autoFocus={autoFocus}
                autoComplete="off"
                spellCheck={false}
                className={cn(compactInput, "font-mono")}
                value={value.name}
                onChange={(event) => change(key, { name: event.target.value })}
              />
            </Field>
            <Field label={FIELD_LABELS.label}>
              <input
                aria-label={FIELD_LABELS.label}
                type="text"
                autoComplete="off"
                className={compactInput}
                value={value.label}
                onChange={(event) => change(key, { label: event.target.value })}
              />
            </Field>
            <Field label={FIELD_LABELS.kind}>
              <Select
                aria-label={FIELD_LABELS.kind}
                className={compactInput}
                itemClassName="h-8 text-xs"
                value={value.kind}
                onValueChange={(kind) => change(key, { kind: kind as ParameterKind })}
                options={kindOptions}
              />
            </Field>
          </div>
          <div className="flex items-end gap-2">
            {value.kind === "choice" ? (
              <Field label={FIELD_LABELS.choices} className="flex-[1.4]">
                <textarea
                  aria-label={FIELD_LABELS.choices}
                  placeholder={CHOICES_HINT}
                  rows={2}
                  spellCheck={false}
                  className={cn(compactInput, "h-auto min-h-8 resize-y py-1.5 leading-4")}
                  value={value.choices.join("\n")}
                  onChange={(event) => change(key, { choices: event.target.value.split("\n") })}
                />
              </Field>
            ) : null}
            {value.kind !== "secret" ? (
              <Field label={FIELD_LABELS.defaultValue} className="flex-1">
                <input
                  aria-label={FIELD_LABELS.defaultValue}
                  type="text"
                  autoComplete="off"
                  spellCheck={false}
                  className={compactInput}
                  value={value.defaultValue}
                  onChange={(event) => change(key, { defaultValue: event.target.value })}
                />
              </Field>
            ) : (
              <div className="flex-1" />
            )}
            <Check
              label={FIELD_LABELS.required}
              checked={value.required}
              onChange={(required) => change(key, { required })}
            />
          </div>
        </div>
      )}
    </SortableRows>
  );
}

export interface EnvironmentSectionProps {
  rows: readonly Row<VariableDraft>[];
  onRowsChange(rows: Row<VariableDraft>[]): void;
  errors: readonly string[];
}

/** "环境变量": set for the entry's runs, in order; a secret's value goes to the keyring and never comes back. */
export function EnvironmentSection({ rows, onRowsChange, errors }: EnvironmentSectionProps) {
  const change = (key: number, fields: Partial<EnvironmentVariable>) =>
    onRowsChange(
      rows.map((row) =>
        row.key === key ? { key, value: { ...row.value, variable: { ...row.value.variable, ...fields } } } : row,
      ),
    );
  return (
    <SortableRows
      title={ENVIRONMENT_SECTION}
      addLabel={ADD_VARIABLE}
      rows={rows}
      onRowsChange={onRowsChange}
      blank={blankVariable}
      rowName={(value, index) => value.variable.name || `${ENVIRONMENT_SECTION} ${index + 1}`}
      errors={errors}
    >
      {({ key, value: draft }, _index, { autoFocus }) => {
        const { variable } = draft;
        return (
          <div className="flex items-end gap-2">
            <Field label={FIELD_LABELS.name} className="flex-1">
              <input
                aria-label={FIELD_LABELS.name}
                type="text"
                autoFocus={autoFocus}
                autoComplete="off"
                spellCheck={false}
                className={cn(compactInput, "font-mono")}
                value={variable.name}
                onChange={(event) => change(key, { name: event.target.value })}
              />
            </Field>
            <Field
              label={FIELD_LABELS.value}
              className="flex-[1.4]"
              aside={
                variable.secret ? (
                  <span
                    data-secret-state=""
                    className={cn(
                      "font-normal",
                      secretValueSet(draft) ? "text-emerald-700 dark:text-emerald-400" : "text-ink-muted dark:text-ink-muted-dark",
                    )}
                  >
                    {secretValueSet(draft) ? SECRET_SET : SECRET_NOT_SET}
                  </span>
                ) : null
              }
            >
              <input
                // A secret is typed, never shown: the field starts empty whatever the keyring holds.
                aria-label={FIELD_LABELS.value}
                type={variable.secret ? "password" : "text"}
                autoComplete={variable.secret ? "new-password" : "off"}
                spellCheck={false}
                className={cn(compactInput, "font-mono")}
                value={variable.value}
                onChange={(event) => change(key, { value: event.target.value })}
              />
            </Field>
            <Check label={FIELD_LABELS.secret} checked={variable.secret} onChange={(secret) => change(key, { secret })} />
          </div>
        );
      }}
    </SortableRows>
  );
}
