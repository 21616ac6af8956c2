import { cn } from "../../lib/cn";
import { ERRORS_SUMMARY_TITLE } from "../../texts";
import { focusRing } from "./Button";

/**
 * A form's error: why a field was refused or why saving failed, read out as
 * it appears (role "alert"). Nothing is drawn without a message. `inline`
 * puts it as a line of text instead of a box. `id` lets the refused field
 * name it as its description.
 */
export function FormError({
  message,
  inline = false,
  id,
  className,
}: {
  message: string;
  inline?: boolean;
  id?: string;
  className?: string;
}) {
  if (!message) return null;
  return (
    <p
      id={id}
      role="alert"
      className={cn(
        "text-sm text-red-700 dark:text-red-400",
        inline ? "mt-2" : "rounded-lg bg-red-50 px-3 py-2 dark:bg-red-500/10",
        className,
      )}
    >
      {message}
    </p>
  );
}

/** A refusal shown beside its own field, listed again in the summary. */
export interface FormProblem {
  key: string;
  /** Where it is: the field's or the row's name. */
  label: string;
  text: string;
  /** Brings the field into view with the focus. */
  show(): void;
}

/**
 * What keeps a form from being saved, beside its buttons, where the user
 * looks when a save is refused: the refusal that has no place of its own
 * (read out as it appears, named by `id`), and the refusals shown beside
 * their fields, each a link to its field. Nothing is drawn without either.
 */
export function FormErrorSummary({
  id,
  message,
  problems,
  className,
}: {
  id: string;
  message: string;
  problems: readonly FormProblem[];
  className?: string;
}) {
  if (!message && problems.length === 0) return null;
  return (
    <div
      data-form-errors=""
      className={cn(
        "shrink-0 space-y-1 rounded-lg bg-red-50 px-3 py-2 text-sm text-red-700 dark:bg-red-500/10 dark:text-red-400",
        className,
      )}
    >
      {message ? (
        <p id={id} role="alert">
          {message}
        </p>
      ) : null}
      {problems.length > 0 ? (
        <>
          <p>{ERRORS_SUMMARY_TITLE}</p>
          <ul className="space-y-0.5">
            {problems.map((problem) => (
              <li key={problem.key} className="min-w-0 break-words">
                <button
                  type="button"
                  onClick={problem.show}
                  className={cn("rounded font-medium underline underline-offset-2", focusRing)}
                >
                  {problem.label}
                </button>
                ：{problem.text}
              </li>
            ))}
          </ul>
        </>
      ) : null}
    </div>
  );
}
