import { FolderOpen, Search } from "lucide-react";
import { useId, useRef, useState, type FormEvent, type ReactNode } from "react";
import { LauncherService } from "../../bridge/service";
import type { Entry, EntryInput, Group, Parameter } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { environmentErrors, parameterErrors } from "../../store/entryParameters";
import { errorText } from "../../store/errorText";
import { scheduleErrorOf } from "../../store/schedule";
import { useLauncherStore } from "../../store/launcherStore";
import { DEFAULT_ENTRY_ICON } from "../icons/iconString";
import { Button } from "../ui/Button";
import { Dialog, DialogBody, DialogFooter, DialogFrame } from "../ui/DialogFrame";
import { focusAfterClose } from "../ui/focusReturn";
import { FormError } from "../ui/FormError";
import { Select } from "../ui/Select";
import { ToggleSwitch } from "../ui/ToggleSwitch";
import {
  EnvironmentSection,
  ParameterSection,
  parameterToSend,
  variableDraft,
  variableToSend,
  type VariableDraft,
} from "./EntryInputSections";
import { IconFieldButton } from "./IconFieldButton";
import { ScheduleField } from "./ScheduleField";
import { rowsOf, type Row } from "./SortableRows";
import { useMountedRef } from "./useMountedRef";

export interface EntryEditorDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** The entry to edit; null for a new one. */
  entry: Entry | null;
  /** Group preselected for a new entry; null or 0 for none (then the first group). */
  defaultGroupId: number | null;
}

/** The form holds exactly what is sent, but for the parameters and variables, which are held as rows. */
function formOf(entry: Entry | null, defaultGroupId: number | null, groups: readonly Group[]): EntryInput {
  if (entry) {
    return {
      groupId: entry.groupId,
      name: entry.name,
      icon: entry.icon,
      scriptPath: entry.scriptPath,
      workingDirectory: entry.workingDirectory,
      arguments: entry.arguments,
      showTerminal: entry.showTerminal,
      parameters: [],
      environment: [],
      schedule: entry.schedule,
    };
  }
  return {
    groupId: defaultGroupId ? defaultGroupId : (groups[0]?.id ?? 0),
    name: "",
    icon: DEFAULT_ENTRY_ICON,
    scriptPath: "",
    workingDirectory: "",
    arguments: "",
    showTerminal: false,
    parameters: [],
    environment: [],
    schedule: "",
  };
}

interface InputRows {
  parameters: Row<Parameter>[];
  environment: Row<VariableDraft>[];
}

const rowsOfEntry = (entry: Entry | null): InputRows => ({
  parameters: rowsOf((entry?.parameters ?? []).map((parameter) => ({ ...parameter, choices: [...parameter.choices] }))),
  environment: rowsOf((entry?.environment ?? []).map(variableDraft)),
});

/** The input as sent: the form with its rows in their order. */
const inputOf = (form: EntryInput, rows: InputRows): EntryInput => ({
  ...form,
  parameters: rows.parameters.map((row) => parameterToSend(row.value)),
  environment: rows.environment.map((row) => variableToSend(row.value)),
});

/** Each row's refusal, as the service would answer it. */
function rowErrors(input: EntryInput) {
  return {
    parameters: parameterErrors(input.parameters, input.arguments),
    environment: environmentErrors(input.environment),
  };
}

/** The first client check that fails, or an empty text. */
function entryFormError(form: EntryInput): string {
  if (form.name.trim() === "") return "请输入入口名称";
  if (form.scriptPath.trim() === "") return "请选择脚本或填写命令";
  if (form.groupId === 0) return "请选择所属分组";
  return "";
}

/** Creates an entry or changes one. */
export function EntryEditorDialog({ open, onOpenChange, entry, defaultGroupId }: EntryEditorDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogFrame
        title={entry ? "编辑入口" : "新增入口"}
        description="选择脚本、程序或填写 PATH 中可用的命令。"
        className="max-w-2xl"
      >
        {/* Mounted while open only, so every opening starts from the entry. */}
        <EntryEditorBody entry={entry} defaultGroupId={defaultGroupId} onOpenChange={onOpenChange} />
      </DialogFrame>
    </Dialog>
  );
}

function EntryEditorBody({ entry, defaultGroupId, onOpenChange }: Omit<EntryEditorDialogProps, "open">) {
  const groups = useLauncherStore((state) => state.groups);
  const createEntry = useLauncherStore((state) => state.createEntry);
  const updateEntry = useLauncherStore((state) => state.updateEntry);
  const [form, setForm] = useState(() => formOf(entry, defaultGroupId, groups));
  const [rows, setRows] = useState(() => rowsOfEntry(entry));
  // Rows are checked as they change once a save has been refused for one of them.
  const [checkRows, setCheckRows] = useState(false);
  const [error, setError] = useState("");
  // The service's refusal of the schedule, shown beside its field.
  const [scheduleError, setScheduleError] = useState("");
  const formRef = useRef<HTMLFormElement>(null);
  const [saving, setSaving] = useState(false);
  const mounted = useMountedRef();
  const terminalTitleId = useId();
  const terminalHintId = useId();

  // A change of the entry, the preselected group or the group list while
  // open starts over, as an opening does.
  const [source, setSource] = useState({ entry, defaultGroupId, groups });
  if (source.entry !== entry || source.defaultGroupId !== defaultGroupId || source.groups !== groups) {
    setSource({ entry, defaultGroupId, groups });
    setForm(formOf(entry, defaultGroupId, groups));
    setRows(rowsOfEntry(entry));
    setCheckRows(false);
    setError("");
    setScheduleError("");
  }

  const change = <K extends keyof EntryInput>(field: K, value: EntryInput[K]) =>
    setForm((current) => ({ ...current, [field]: value }));

  // A cancelled native dialog answers with an empty text and changes nothing.
  const pickPath = async (select: () => Promise<string>, field: "scriptPath" | "workingDirectory") => {
    try {
      const path = await select();
      if (path && mounted.current) change(field, path);
    } catch (failure) {
      if (mounted.current) setError(errorText(failure));
    }
  };

  const input = inputOf(form, rows);
  const errors = checkRows ? rowErrors(input) : { parameters: [], environment: [] };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    const refusal = entryFormError(form);
    if (refusal) {
      setError(refusal);
      return;
    }
    const refused = rowErrors(input);
    if ([...refused.parameters, ...refused.environment].some(Boolean)) {
      setCheckRows(true);
      setError("");
      // The first refused row comes into view with the focus on its first field.
      requestAnimationFrame(() =>
        formRef.current?.querySelector<HTMLElement>("[data-row-key]:has([role=alert]) input")?.focus(),
      );
      return;
    }
    setSaving(true);
    setError("");
    setScheduleError("");
    try {
      const saved = await (entry ? updateEntry(entry.id, input) : createEntry(input));
      // A save that outlives its dialog finishes quietly; else focus goes on
      // to the saved item (its card, when it is shown).
      if (mounted.current) {
        focusAfterClose(`[data-entry-id="${saved.id}"]`);
        onOpenChange(false);
      }
    } catch (failure) {
      if (mounted.current) {
        const text = errorText(failure);
        const aboutSchedule = scheduleErrorOf(text);
        if (aboutSchedule) {
          setScheduleError(aboutSchedule);
          document.getElementById("entry-schedule")?.focus();
        } else {
          setError(text);
        }
      }
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  const knownGroup = groups.some((group) => group.id === form.groupId);

  return (
    <form ref={formRef} noValidate className="flex min-h-0 flex-1 flex-col" onSubmit={(event) => void save(event)}>
      <DialogBody className="flex flex-col gap-5">
        <div className="grid grid-cols-[minmax(0,1fr)_180px] gap-4">
          <div>
            <label htmlFor="entry-name" className="field-label">
              名称
            </label>
            <input
              id="entry-name"
              type="text"
              autoFocus
              autoComplete="off"
              placeholder="例如：启动后端"
              className="field-input"
              value={form.name}
              onChange={(event) => change("name", event.target.value)}
            />
          </div>
          <div>
            <label htmlFor="entry-group" className="field-label">
              所属分组
            </label>
            <Select
              id="entry-group"
              aria-label="所属分组"
              className="field-input"
              value={knownGroup ? String(form.groupId) : ""}
              onValueChange={(value) => change("groupId", Number(value))}
              options={groups.map((group) => ({ value: String(group.id), label: group.name }))}
            />
          </div>
        </div>

        <div>
          <label htmlFor="entry-icon" className="field-label">
            图标
          </label>
          <IconFieldButton id="entry-icon" icon={form.icon} onChange={(icon) => change("icon", icon)} />
        </div>

        <div>
          <label htmlFor="script-path" className="field-label">
            脚本路径或命令
          </label>
          <div className="flex gap-2">
            <div className="relative min-w-0 flex-1">
              <Search
                className="pointer-events-none absolute top-1/2 left-3.5 size-4 -translate-y-1/2 text-slate-400"
                aria-hidden="true"
              />
              <input
                id="script-path"
                type="text"
                autoComplete="off"
                spellCheck={false}
                placeholder="/path/to/script.sh 或 docker"
                className="field-input field-input-with-icon font-mono text-xs"
                value={form.scriptPath}
                onChange={(event) => change("scriptPath", event.target.value)}
              />
            </div>
            <PickButton label="选择脚本" onClick={() => void pickPath(LauncherService.SelectScript, "scriptPath")} />
          </div>
        </div>

        <div>
          <label htmlFor="working-directory" className="field-label">
            工作目录 <Optional />
          </label>
          <div className="flex gap-2">
            <input
              id="working-directory"
              type="text"
              autoComplete="off"
              spellCheck={false}
              placeholder="默认使用脚本所在目录"
              className="field-input min-w-0 flex-1 font-mono text-xs"
              value={form.workingDirectory}
              onChange={(event) => change("workingDirectory", event.target.value)}
            />
            <PickButton
              label="选择工作目录"
              onClick={() => void pickPath(LauncherService.SelectDirectory, "workingDirectory")}
            />
          </div>
        </div>

        <div>
          <label htmlFor="arguments" className="field-label">
            启动参数 <Optional />
          </label>
          <input
            id="arguments"
            type="text"
            autoComplete="off"
            spellCheck={false}
            placeholder={'例如：--port 3000 --name "本地服务"'}
            className="field-input font-mono text-xs"
            value={form.arguments}
            onChange={(event) => change("arguments", event.target.value)}
          />
        </div>

        <div
          className={cn(
            "flex items-center justify-between gap-4 rounded-xl border border-slate-200 bg-slate-50/70 px-4 py-3",
            "dark:border-slate-700 dark:bg-slate-800/40",
          )}
        >
          <div className="min-w-0">
            <div id={terminalTitleId} className="text-sm font-medium text-slate-800 dark:text-slate-100">
              在终端中显示
            </div>
            <div id={terminalHintId} className="text-xs text-ink-muted dark:text-ink-muted-dark">
              开启后会调用系统终端并保留脚本输出。
            </div>
          </div>
          <ToggleSwitch
            aria-labelledby={terminalTitleId}
            aria-describedby={terminalHintId}
            checked={form.showTerminal}
            onCheckedChange={(checked) => change("showTerminal", checked)}
          />
        </div>

        <ScheduleField
          value={form.schedule}
          onChange={(schedule) => {
            change("schedule", schedule);
            setScheduleError("");
          }}
          saved={entry}
          error={scheduleError}
        />

        <ParameterSection
          rows={rows.parameters}
          onRowsChange={(parameters) => setRows((current) => ({ ...current, parameters }))}
          errors={errors.parameters}
        />
        <EnvironmentSection
          rows={rows.environment}
          onRowsChange={(environment) => setRows((current) => ({ ...current, environment }))}
          errors={errors.environment}
        />

        <FormError message={error} />
      </DialogBody>

      <DialogFooter>
        <Button type="button" variant="ghost" onClick={() => onOpenChange(false)}>
          取消
        </Button>
        <Button type="submit" disabled={saving}>
          {saving ? "保存中…" : "保存入口"}
        </Button>
      </DialogFooter>
    </form>
  );
}

function Optional(): ReactNode {
  return <span className="font-normal text-ink-muted dark:text-ink-muted-dark">（可选）</span>;
}

function PickButton({ label, onClick }: { label: string; onClick(): void }) {
  return (
    <Button type="button" variant="secondary" aria-label={label} onClick={onClick}>
      <FolderOpen className="size-4" aria-hidden="true" />
      选择
    </Button>
  );
}
