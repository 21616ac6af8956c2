import { CircleAlert, FolderPlus, FolderInput } from "lucide-react";
import type { ImportNote } from "../../bridge/types";
import type { ImportOutcome } from "../../store/launcherStore";
import {
  CLOSE_BUTTON,
  IMPORT_DONE_TITLE,
  IMPORT_FAILED_TITLE,
  IMPORTED_GROUPS,
  IMPORTED_INTO_GROUP,
  IMPORTED_NEW_GROUP,
  importedEntryCount,
  importedTotal,
  SECRETS_NEED_VALUES,
  schedulesLeftOut,
} from "../../texts";
import { Button } from "../ui/Button";
import { Dialog, DialogBody, DialogFooter, DialogFrame } from "../ui/DialogFrame";

export interface ImportReportDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The import's outcome; the dialog shows the last one while it closes. */
  outcome: ImportOutcome | null;
}

/** One imported entry's item, as "group/entry — detail". */
function NoteList({ label, notes }: { label: string; notes: readonly ImportNote[] }) {
  return (
    <section aria-label={label} className="mt-4">
      <p className="text-sm text-slate-700 dark:text-slate-300">{label}</p>
      <ul className="mt-1.5 space-y-1 text-sm">
        {notes.map((note) => (
          <li key={`${note.entryId}:${note.detail}`} className="rounded-lg bg-slate-50 px-3 py-1.5 dark:bg-slate-800">
            <span className="text-ink-muted dark:text-ink-muted-dark">
              {note.group}/{note.entry} —{" "}
            </span>
            <code className="font-mono">{note.detail}</code>
          </li>
        ))}
      </ul>
    </section>
  );
}

/** What an import of a catalogue file added and what is left to do; or why it added nothing. */
export function ImportReportDialog({ open, onOpenChange, outcome }: ImportReportDialogProps) {
  const report = outcome?.report;
  const total = report?.groups.reduce((sum, group) => sum + group.entries, 0) ?? 0;
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogFrame
        title={report ? IMPORT_DONE_TITLE : IMPORT_FAILED_TITLE}
        description={report ? importedTotal(total) : undefined}
        className="max-w-lg"
      >
        <DialogBody>
          {outcome?.error !== undefined ? (
            <p role="alert" className="flex items-start gap-2 text-sm text-red-700 dark:text-red-300">
              <CircleAlert className="mt-0.5 size-4 shrink-0" aria-hidden="true" />
              <span className="break-words">{outcome.error}</span>
            </p>
          ) : null}
          {report ? (
            <>
              <p className="truncate text-xs text-ink-muted dark:text-ink-muted-dark" title={report.file}>
                {report.file}
              </p>
              <ul aria-label={IMPORTED_GROUPS} className="mt-3 space-y-1 text-sm">
                {report.groups.map((group, index) => {
                  const Glyph = group.created ? FolderPlus : FolderInput;
                  return (
                    <li key={index} className="flex items-center gap-2">
                      <Glyph className="size-4 shrink-0 text-slate-400" aria-hidden="true" />
                      <span className="text-ink-muted dark:text-ink-muted-dark">
                        {group.created ? IMPORTED_NEW_GROUP : IMPORTED_INTO_GROUP}
                      </span>
                      <span className="min-w-0 truncate font-medium">{group.name}</span>
                      <span className="ml-auto shrink-0 text-xs tabular-nums text-ink-muted dark:text-ink-muted-dark">
                        {importedEntryCount(group.entries)}
                      </span>
                    </li>
                  );
                })}
              </ul>
              {report.secrets.length > 0 ? <NoteList label={SECRETS_NEED_VALUES} notes={report.secrets} /> : null}
              {report.schedules.length > 0 ? (
                <NoteList label={schedulesLeftOut(report.schedulesReason)} notes={report.schedules} />
              ) : null}
            </>
          ) : null}
        </DialogBody>
        <DialogFooter>
          <Button type="button" autoFocus onClick={() => onOpenChange(false)}>
            {CLOSE_BUTTON}
          </Button>
        </DialogFooter>
      </DialogFrame>
    </Dialog>
  );
}
