import { FolderOpen } from "lucide-react";
import { useId, useRef, useState, type FormEvent } from "react";
import { LauncherService } from "../../bridge/service";
import type { Entry, Parameter, ParameterValues } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { missingValues } from "../../store/entryParameters";
import { errorText } from "../../store/errorText";
import { useLauncherStore, type RunPrompt } from "../../store/launcherStore";
import { CANCEL_BUTTON, pickButtonLabel, RUN_BUTTON, runDialogTitle } from "../../texts";
import { Button } from "../ui/Button";
import { Dialog, DialogBody, DialogFooter, DialogFrame } from "../ui/DialogFrame";
import { focusAfterClose } from "../ui/focusReturn";
import { FormError } from "../ui/FormError";
import { Select } from "../ui/Select";

export interface RunParametersDialogProps {
  prompt: RunPrompt;
  entry: Entry;
}

/**
 * Asks for an entry's parameters before it runs: one field per parameter,
 * starting from the prompt's values; Enter runs (a required field left empty
 * is refused beside it), Escape or 取消 closes without running. Loaded when
 * first needed (see RunPrompt).
 */
export function RunParametersDialog({ prompt, entry }: RunParametersDialogProps) {
  const closeRunPrompt = useLauncherStore((state) => state.closeRunPrompt);
  const executeEntry = useLauncherStore((state) => state.executeEntry);
  const [values, setValues] = useState<ParameterValues>(prompt.values);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [pickError, setPickError] = useState("");
  const open = useRef(true);
  const parameters = entry.parameters;

  // Focus goes on to the entry's card when it is shown, else back where it came from.
  const close = () => {
    open.current = false;
    focusAfterClose(`[data-entry-card][data-entry-id="${entry.id}"]`);
    closeRunPrompt();
  };

  const change = (name: string, value: string) => {
    setValues((current) => ({ ...current, [name]: value }));
    setErrors(({ [name]: _gone, ...rest }) => rest);
  };

  const run = (event: FormEvent) => {
    event.preventDefault();
    const missing = missingValues(parameters, values);
    setErrors(missing);
    const first = parameters.find((parameter) => missing[parameter.name]);
    if (first) {
      document.getElementById(fieldId(prompt.id, first.name))?.focus();
      return;
    }
    const sent: ParameterValues = {};
    for (const parameter of parameters) sent[parameter.name] = values[parameter.name] ?? "";
    close();
    void executeEntry(entry.id, sent);
  };

  // A cancelled native dialog answers with an empty text and changes nothing.
  // It opens in the folder of the field's path.
  const pick = async (parameter: Parameter) => {
    const value = values[parameter.name] ?? "";
    const current = value.trim() === "" ? undefined : value;
    try {
      const path = await (parameter.kind === "directory"
        ? LauncherService.SelectDirectory(current)
        : LauncherService.SelectScript(current));
      if (path && open.current) change(parameter.name, path);
    } catch (failure) {
      if (open.current) setPickError(errorText(failure));
    }
  };

  return (
    <Dialog open onOpenChange={(next) => (next ? undefined : close())}>
      <DialogFrame title={runDialogTitle(entry.name)} className="max-w-md">
        <form noValidate className="flex min-h-0 flex-1 flex-col" onSubmit={run}>
          <DialogBody className="flex flex-col gap-4">
            {parameters.map((parameter, index) => (
              <ParameterField
                key={parameter.name}
                id={fieldId(prompt.id, parameter.name)}
                parameter={parameter}
                value={values[parameter.name] ?? ""}
                error={errors[parameter.name] ?? ""}
                autoFocus={index === 0}
                onChange={(value) => change(parameter.name, value)}
                onPick={() => void pick(parameter)}
              />
            ))}
            <FormError message={pickError} />
          </DialogBody>
          <DialogFooter>
            <Button type="button" variant="ghost" onClick={close}>
              {CANCEL_BUTTON}
            </Button>
            <Button type="submit">{RUN_BUTTON}</Button>
          </DialogFooter>
        </form>
      </DialogFrame>
    </Dialog>
  );
}

const fieldId = (promptId: number, name: string) => `run-${promptId}-${name}`;

interface ParameterFieldProps {
  id: string;
  parameter: Parameter;
  value: string;
  error: string;
  autoFocus: boolean;
  onChange(value: string): void;
  onPick(): void;
}

function ParameterField({ id, parameter, value, error, autoFocus, onChange, onPick }: ParameterFieldProps) {
  const errorId = useId();
  const described = error ? { "aria-describedby": errorId, "aria-invalid": true } : {};
  const input = (type: "text" | "password", extra?: string) => (
    <input
      id={id}
      type={type}
      autoFocus={autoFocus}
      autoComplete={type === "password" ? "new-password" : "off"}
      spellCheck={false}
      aria-required={parameter.required}
      {...described}
      className={cn("field-input", extra)}
      value={value}
      onChange={(event) => onChange(event.target.value)}
    />
  );
  return (
    <div>
      <label htmlFor={id} className="field-label">
        {parameter.label}
        {parameter.required ? (
          <span aria-hidden="true" className="ml-0.5 text-red-700 dark:text-red-400">
            *
          </span>
        ) : null}
      </label>
      {parameter.kind === "choice" ? (
        <Select
          id={id}
          aria-label={parameter.label}
          className="field-input"
          value={value}
          onValueChange={onChange}
          options={parameter.choices.map((choice) => ({ value: choice, label: choice }))}
        />
      ) : parameter.kind === "file" || parameter.kind === "directory" ? (
        <div className="flex gap-2">
          {input("text", "min-w-0 flex-1 font-mono text-xs")}
          <Button type="button" variant="secondary" aria-label={pickButtonLabel(parameter.label)} onClick={onPick}>
            <FolderOpen className="size-4" aria-hidden="true" />
            选择
          </Button>
        </div>
      ) : (
        input(parameter.kind === "secret" ? "password" : "text")
      )}
      {error ? (
        <p id={errorId} role="alert" className="mt-1.5 text-xs text-red-700 dark:text-red-400">
          {error}
        </p>
      ) : null}
    </div>
  );
}
