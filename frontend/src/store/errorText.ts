import { GENERIC_ERROR_TEXT } from "../texts";

export { GENERIC_ERROR_TEXT };

/** The text shown for any failure: an Error's message, a text as it is, else a generic line. */
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string") return failure;
  return GENERIC_ERROR_TEXT;
}
