import { FolderOpen, Search } from "lucide-react";
import { useId, useLayoutEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { LauncherService } from "../../bridge/service";
import type { Entry, EntryInput, Group, Parameter } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { environmentErrors, parameterErrors } from "../../store/entryParameters";
import { errorText } from "../../store/errorText";
import { scheduleErrorOf } from "../../store/schedule";
import { useLauncherStore } from "../../store/launcherStore";
import {
  ENTRY_GROUP_MISSING,
  ENTRY_NAME_EMPTY,
  ENTRY_SCRIPT_PATH_EMPTY,
  ENVIRONMENT_SECTION,
  PARAMETERS_SECTION,
  SCHEDULE_SECTION,
} from "../../texts";
import { DEFAULT_ENTRY_ICON } from "../icons/iconString";
import { Button } from "../ui/Button";
import { Dialog, DialogBody, DialogFooter, DialogFrame } from "../ui/DialogFrame";
import { focusAfterClose } from "../ui/focusReturn";
import { FormErrorSummary, type FormProblem } from "../ui/FormError";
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
import { useDiscardGuard } from "./DiscardGuard";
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

const NAME_FIELD = "entry-name";
const GROUP_FIELD = "entry-group";
const SCRIPT_FIELD = "script-path";
const SCHEDULE_FIELD = "entry-schedule";

/** A refusal of the whole form: what it says and the field it is about (null: none). */
interface Refusal {
  text: string;
  field: string | null;
}

/** The first client check that fails, or null. */
function entryFormRefusal(form: EntryInput): Refusal | null {
  if (form.name.trim() === "") return { text: "请输入入口名称", field: NAME_FIELD };
  if (form.scriptPath.trim() === "") return { text: "请选择脚本或填写命令", field: SCRIPT_FIELD };
  if (form.groupId === 0) return { text: "请选择所属分组", field: GROUP_FIELD };
  return null;
}

// The service's refusals that are about one field (its own checks of the same
// fields, and a group deleted meanwhile).
const SERVICE_REFUSAL_FIELDS: Readonly<Record<string, string>> = {
  [ENTRY_NAME_EMPTY]: NAME_FIELD,
  [ENTRY_SCRIPT_PATH_EMPTY]: SCRIPT_FIELD,
  [ENTRY_GROUP_MISSING]: GROUP_FIELD,
};

// Which field each form value is edited in: a change there takes its refusal away.
const FIELD_OF: Partial<Record<keyof EntryInput, string>> = {
  name: NAME_FIELD,
  scriptPath: SCRIPT_FIELD,
  groupId: GROUP_FIELD,
};

/**
 * Gives the field the focus and brings it into the middle of the editor's
 * scrolling body, once the refusal is drawn (it takes room beside the
 * buttons, which the body gives up).
 */
function showField(element: HTMLElement | null | undefined): void {
  if (!element) return;
  element.focus({ preventScroll: true });
  requestAnimationFrame(() => element.scrollIntoView?.({ block: "center" }));
}

/** An entry's name from the file chosen for it: the file's name without its extension. */
export function nameFromPath(path: string): string {
  const file = path.replace(/\/+$/, "").split("/").pop() ?? "";
  const dot = file.lastIndexOf(".");
  return dot > 0 ? file.slice(0, dot) : file;
}

/** The form as opened: its values, its rows and what saving them would send, to see changes against. */
function startOf(entry: Entry | null, defaultGroupId: number | null, groups: readonly Group[]) {
  const form = formOf(entry, defaultGroupId, groups);
  const rows = rowsOfEntry(entry);
  return { form, rows, sent: JSON.stringify(inputOf(form, rows)) };
}

/**
 * Creates an entry or changes one. A refused save brings the first field at
 * fault into view with the focus and sums the refusals up beside the
 * buttons; closing with changes asks first (useDiscardGuard).
 */
export function EntryEditorDialog({ open, onOpenChange, entry, defaultGroupId }: EntryEditorDialogProps) {
  const guard = useDiscardGuard(onOpenChange);
  return (
    <Dialog open={open} onOpenChange={guard.onOpenChange}>
      <DialogFrame
        title={entry ? "编辑入口" : "新增入口"}
        description="选择脚本、程序或填写 PATH 中可用的命令。"
        className="max-w-2xl"
      >
        {/* Mounted while open only, so every opening starts from the entry. */}
        <EntryEditorBody
          entry={entry}
          defaultGroupId={defaultGroupId}
          onOpenChange={onOpenChange}
          onCancel={guard.requestClose}
          changes={guard.changes}
        />
      </DialogFrame>
      {guard.confirmation}
    </Dialog>
  );
}

interface EntryEditorBodyProps extends Omit<EntryEditorDialogProps, "open"> {
  /** 取消: closes, asking first when there are changes. */
  onCancel(): void;
  /** Told whether the form holds changes that closing would throw away. */
  changes: { current: boolean };
}

function EntryEditorBody({ entry, defaultGroupId, onOpenChange, onCancel, changes }: EntryEditorBodyProps) {
  const groups = useLauncherStore((state) => state.groups);
  const createEntry = useLauncherStore((state) => state.createEntry);
  const updateEntry = useLauncherStore((state) => state.updateEntry);
  const [start, setStart] = useState(() => startOf(entry, defaultGroupId, groups));
  const [form, setForm] = useState(start.form);
  const [rows, setRows] = useState(start.rows);
  // Rows are checked as they change once a save has been refused for one of them.
  const [checkRows, setCheckRows] = useState(false);
  const [refusal, setRefusal] = useState<Refusal | null>(null);
  // The service's refusal of the schedule, shown beside its field.
  const [scheduleError, setScheduleError] = useState("");
  const formRef = useRef<HTMLFormElement>(null);
  const [saving, setSaving] = useState(false);
  const mounted = useMountedRef();
  const terminalTitleId = useId();
  const terminalHintId = useId();
  const refusalId = useId();

  // A change of the entry, the preselected group or the group list while
  // open starts over, as an opening does.
  const [source, setSource] = useState({ entry, defaultGroupId, groups });
  if (source.entry !== entry || source.defaultGroupId !== defaultGroupId || source.groups !== groups) {
    const next = startOf(entry, defaultGroupId, groups);
    setSource({ entry, defaultGroupId, groups });
    setStart(next);
    setForm(next.form);
    setRows(next.rows);
    setCheckRows(false);
    setRefusal(null);
    setScheduleError("");
  }

  const input = inputOf(form, rows);
  // While a save is under way its changes are on their way: closing loses nothing.
  const changed = !saving && JSON.stringify(input) !== start.sent;
  useLayoutEffect(() => {
    changes.current = changed;
  }, [changes, changed]);
  useLayoutEffect(
    () => () => {
      changes.current = false;
    },
    [changes],
  );

  const change = <K extends keyof EntryInput>(field: K, value: EntryInput[K]) => {
    setForm((current) => ({ ...current, [field]: value }));
    setRefusal((current) => (current && current.field === FIELD_OF[field] ? null : current));
  };

  // A cancelled native dialog answers with an empty text and changes nothing.
  // A file chosen for an entry without a name names it.
  const pickPath = async (select: () => Promise<string>, field: "scriptPath" | "workingDirectory") => {
    try {
      const path = await select();
      if (!path || !mounted.current) return;
      change(field, path);
      const named = field === "scriptPath" ? nameFromPath(path) : "";
      if (named) {
        setForm((current) => (current.name.trim() === "" ? { ...current, name: named } : current));
        // A refused name was a blank one: it has one now.
        setRefusal((current) => (current?.field === NAME_FIELD ? null : current));
      }
    } catch (failure) {
      if (mounted.current) setRefusal({ text: errorText(failure), field: null });
    }
  };

  const errors = checkRows ? rowErrors(input) : { parameters: [], environment: [] };

  const firstInputOfRow = (key: number) =>
    formRef.current?.querySelector<HTMLElement>(`[data-row-key="${key}"] input`);

  // The refusals shown beside their own fields, in the form's order.
  const problems: FormProblem[] = [];
  if (scheduleError) {
    problems.push({
      key: "schedule",
      label: SCHEDULE_SECTION,
      text: scheduleError,
      show: () => showField(document.getElementById(SCHEDULE_FIELD)),
    });
  }
  const rowProblems = (section: string, list: readonly Row<unknown>[], texts: readonly string[]) =>
    list.forEach((row, index) => {
      const text = texts[index];
      if (text) {
        problems.push({
          key: `${section}-${row.key}`,
          label: `${section} ${index + 1}`,
          text,
          show: () => showField(firstInputOfRow(row.key)),
        });
      }
    });
  rowProblems(PARAMETERS_SECTION, rows.parameters, errors.parameters);
  rowProblems(ENVIRONMENT_SECTION, rows.environment, errors.environment);

  const refuse = (next: Refusal) => {
    setRefusal(next);
    if (next.field) showField(document.getElementById(next.field));
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    const refused = entryFormRefusal(form);
    if (refused) {
      refuse(refused);
      return;
    }
    const refusedRows = rowErrors(input);
    const firstRow = [
      ...rows.parameters.filter((_, index) => refusedRows.parameters[index]),
      ...rows.environment.filter((_, index) => refusedRows.environment[index]),
    ][0];
    if (firstRow) {
      setCheckRows(true);
      setRefusal(null);
      // The first refused row comes into view with the focus on its first field.
      showField(firstInputOfRow(firstRow.key));
      return;
    }
    setSaving(true);
    setRefusal(null);
    setScheduleError("");
    try {
      const saved = await (entry ? updateEntry(entry.id, input) : createEntry(input));
      // A save that outlives its dialog finishes quietly; else focus goes on
      // to the saved item (its card, when it is shown).
      if (mounted.current) {
        focusAfterClose(`[data-entry-card][data-entry-id="${saved.id}"]`);
        onOpenChange(false);
      }
    } catch (failure) {
      if (mounted.current) {
        const text = errorText(failure);
        const aboutSchedule = scheduleErrorOf(text);
        if (aboutSchedule) {
          setScheduleError(aboutSchedule);
          showField(document.getElementById(SCHEDULE_FIELD));
        } else {
          refuse({ text, field: SERVICE_REFUSAL_FIELDS[text] ?? null });
        }
      }
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  const knownGroup = groups.some((group) => group.id === form.groupId);
  // A refused field says so and is described by the refusal beside the buttons.
  const invalid = (field: string) =>
    refusal?.field === field ? { "aria-invalid": true, "aria-describedby": refusalId } : {};

  return (
    <form ref={formRef} noValidate className="flex min-h-0 flex-1 flex-col" onSubmit={(event) => void save(event)}>
      <DialogBody className="flex flex-col gap-5">
        <div className="grid grid-cols-[minmax(0,1fr)_180px] gap-4">
          <div>
            <label htmlFor="entry-name" className="field-label">
              名称
            </label>
            <input
              id={NAME_FIELD}
              type="text"
              autoFocus
              {...invalid(NAME_FIELD)}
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
              id={GROUP_FIELD}
              aria-label="所属分组"
              {...invalid(GROUP_FIELD)}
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
                id={SCRIPT_FIELD}
                type="text"
                {...invalid(SCRIPT_FIELD)}
                autoComplete="off"
                spellCheck={false}
                placeholder="/path/to/script.sh 或 docker"
                className="field-input field-input-with-icon font-mono text-xs"
                value={form.scriptPath}
                onChange={(event) => change("scriptPath", event.target.value)}
              />
            </div>
            <PickButton
              label="选择脚本"
              onClick={() => void pickPath(() => LauncherService.SelectScript(currentPath(form.scriptPath)), "scriptPath")}
            />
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
              onClick={() =>
                void pickPath(
                  // Without a folder of its own, an entry runs in its script's.
                  () => LauncherService.SelectDirectory(currentPath(form.workingDirectory) ?? currentPath(form.scriptPath)),
                  "workingDirectory",
                )
              }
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
      </DialogBody>

      <FormErrorSummary id={refusalId} message={refusal?.text ?? ""} problems={problems} className="mt-4" />
      <DialogFooter>
        <Button type="button" variant="ghost" onClick={onCancel}>
          取消
        </Button>
        <Button type="submit" disabled={saving}>
          {saving ? "保存中…" : "保存入口"}
        </Button>
      </DialogFooter>
    </form>
  );
}

/** The path a picker opens at: the field's text, or none when it is blank. */
function currentPath(text: string): string | undefined {
  return text.trim() === "" ? undefined : text;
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
