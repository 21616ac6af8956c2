import { screen } from "@testing-library/react";
import type { UserEvent } from "@testing-library/user-event";

/** The value a designed select (ui/Select) holds. */
export const selectValue = (combobox: HTMLElement) => combobox.getAttribute("data-value");

/** Opens a designed select with the pointer and picks the option with that label. */
export async function chooseOption(user: UserEvent, combobox: HTMLElement, label: string): Promise<void> {
  await user.click(combobox);
  await user.click(await screen.findByRole("option", { name: label }));
}
