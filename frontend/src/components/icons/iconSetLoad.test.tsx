// The whole icon set loading in a fresh page: this file's modules start
// without it (the other icon tests load it up front).
import { render, screen } from "@testing-library/react";
import { expect, it } from "vitest";
import { featuredIconNames, useSearchableIconNames } from "./iconNames";

function Count() {
  const names = useSearchableIconNames();
  return <p>{names ? `共 ${names.length} 个可搜索` : "…"}</p>;
}

// Loading every slice of the set takes seconds under the test transform.
it("gives the whole set to its readers once loaded, without waiting for another change", { timeout: 120_000 }, async () => {
  render(<Count />);
  expect(screen.getByText("…")).toBeInTheDocument();
  const info = await screen.findByText(/^共 \d+ 个可搜索$/, undefined, { timeout: 100_000 });
  expect(Number(info.textContent?.match(/\d+/)?.[0])).toBeGreaterThan(featuredIconNames.length);
});
