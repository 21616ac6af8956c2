import { useId, useLayoutEffect, useState, type FormEvent } from "react";
import type { Group } from "../../bridge/types";
import { errorText } from "../../store/errorText";
import { useLauncherStore } from "../../store/launcherStore";
import { GROUP_NAME_EMPTY } from "../../texts";
import { DEFAULT_GROUP_ICON } from "../icons/iconString";
import { Button } from "../ui/Button";
import { Dialog, DialogBody, DialogFooter, DialogFrame } from "../ui/DialogFrame";
import { focusAfterClose } from "../ui/focusReturn";
import { FormError } from "../ui/FormError";
import { useDiscardGuard } from "./DiscardGuard";
import { IconFieldButton } from "./IconFieldButton";
import { useMountedRef } from "./useMountedRef";

export interface GroupEditorDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** The group to edit; null for a new one. */
  group: Group | null;
}

interface GroupForm {
  name: string;
  icon: string;
}

const formOf = (group: Group | null): GroupForm => ({
  name: group?.name ?? "",
  icon: group?.icon || DEFAULT_GROUP_ICON,
});

/**
 * Creates a group or changes a group's name and icon. A refused name takes
 * the focus, the refusal beside the buttons; closing with changes asks first
 * (useDiscardGuard).
 */
export function GroupEditorDialog({ open, onOpenChange, group }: GroupEditorDialogProps) {
  const guard = useDiscardGuard(onOpenChange);
  return (
    <Dialog open={open} onOpenChange={guard.onOpenChange}>
      <DialogFrame title={group ? "编辑分组" : "新增分组"} description="使用分组整理同一类脚本和程序。">
        {/* Mounted while open only, so every opening starts from the group. */}
        <GroupEditorBody
          group={group}
          onOpenChange={onOpenChange}
          onCancel={guard.requestClose}
          changes={guard.changes}
        />
      </DialogFrame>
      {guard.confirmation}
    </Dialog>
  );
}

interface GroupEditorBodyProps extends Omit<GroupEditorDialogProps, "open"> {
  /** 取消: closes, asking first when there are changes. */
  onCancel(): void;
  /** Told whether the form holds changes that closing would throw away. */
  changes: { current: boolean };
}

const sameForm = (a: GroupForm, b: GroupForm) => a.name === b.name && a.icon === b.icon;

function GroupEditorBody({ group, onOpenChange, onCancel, changes }: GroupEditorBodyProps) {
  const createGroup = useLauncherStore((state) => state.createGroup);
  const updateGroup = useLauncherStore((state) => state.updateGroup);
  const [form, setForm] = useState(() => formOf(group));
  const [error, setError] = useState("");
  // Whether the error is about the name (the page's check or the service's).
  const [nameRefused, setNameRefused] = useState(false);
  const [saving, setSaving] = useState(false);
  const mounted = useMountedRef();
  const errorId = useId();

  // Another group while open starts over, as an opening does.
  const [source, setSource] = useState(group);
  if (source !== group) {
    setSource(group);
    setForm(formOf(group));
    setError("");
    setNameRefused(false);
  }

  // While a save is under way its changes are on their way: closing loses nothing.
  const changed = !saving && !sameForm(form, formOf(group));
  useLayoutEffect(() => {
    changes.current = changed;
  }, [changes, changed]);
  useLayoutEffect(
    () => () => {
      changes.current = false;
    },
    [changes],
  );

  const refuseName = (text: string) => {
    setError(text);
    setNameRefused(true);
    document.getElementById("group-name")?.focus();
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    if (form.name.trim() === "") {
      refuseName("请输入分组名称");
      return;
    }
    setSaving(true);
    setError("");
    setNameRefused(false);
    const input = { name: form.name, icon: form.icon };
    try {
      const saved = await (group ? updateGroup(group.id, input) : createGroup(input));
      // A save that outlives its dialog finishes quietly; else focus goes on
      // to the saved item (its row in the sidebar).
      if (mounted.current) {
        focusAfterClose(`nav [data-group-id="${saved.id}"]`);
        onOpenChange(false);
      }
    } catch (failure) {
      if (!mounted.current) return;
      const text = errorText(failure);
      if (text === GROUP_NAME_EMPTY) refuseName(text);
      else setError(text);
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  return (
    <form noValidate className="flex min-h-0 flex-1 flex-col" onSubmit={(event) => void save(event)}>
      <DialogBody>
        <label htmlFor="group-name" className="field-label">
          分组名称
        </label>
        <input
          id="group-name"
          type="text"
          autoFocus
          autoComplete="off"
          placeholder="例如：开发"
          className="field-input"
          {...(nameRefused && error ? { "aria-invalid": true, "aria-describedby": errorId } : {})}
          value={form.name}
          onChange={(event) => {
            setForm((current) => ({ ...current, name: event.target.value }));
            if (nameRefused) {
              setError("");
              setNameRefused(false);
            }
          }}
        />

        <label htmlFor="group-icon" className="field-label mt-5">
          分组图标
        </label>
        <IconFieldButton
          id="group-icon"
          icon={form.icon}
          onChange={(icon) => setForm((current) => ({ ...current, icon }))}
        />
      </DialogBody>

      {/* Beside the buttons, out of the body that may scroll. */}
      <FormError id={errorId} message={error} inline className="shrink-0" />
      <DialogFooter className="pt-6">
        <Button type="button" variant="ghost" onClick={onCancel}>
          取消
        </Button>
        <Button type="submit" disabled={saving}>
          {saving ? "保存中…" : "保存"}
        </Button>
      </DialogFooter>
    </form>
  );
}
