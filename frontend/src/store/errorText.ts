/** Shown for a failure that carries no text of its own. */
export const GENERIC_ERROR_TEXT = "操作失败，请稍后重试";

/** The text shown for any failure: an Error's message, a text as it is, else a generic line. */
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string") return failure;
  return GENERIC_ERROR_TEXT;
}
