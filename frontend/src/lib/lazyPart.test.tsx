import { act, render, screen } from "@testing-library/react";
import type { ComponentType } from "react";
import { describe, expect, it, vi } from "vitest";
import { lazyDialog, lazyInPlace, preloadLazyParts } from "./lazyPart";

interface DialogProps {
  open: boolean;
  label: string;
}

function Dialog({ open, label }: DialogProps) {
  return <p data-testid="dialog">{`${label} ${open ? "open" : "closed"}`}</p>;
}

/** A loader whose answer the test gives, and which counts its calls. */
function heldLoader<P>(component: ComponentType<P>) {
  let give: () => void = () => undefined;
  const loaded = new Promise<ComponentType<P>>((resolve) => {
    give = () => resolve(component);
  });
  const load = vi.fn(() => loaded);
  return { load, give: () => act(async () => give()) };
}

describe("lazyDialog", () => {
  it("loads nothing until first opened, draws once its code is in, and stays drawn when closed", async () => {
    const { load, give } = heldLoader(Dialog);
    const LazyDialog = lazyDialog(load);
    const view = render(<LazyDialog open={false} label="editor" />);
    expect(load).not.toHaveBeenCalled();
    expect(view.container).toBeEmptyDOMElement();

    view.rerender(<LazyDialog open label="editor" />);
    expect(load).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId("dialog")).not.toBeInTheDocument();
    await give();
    expect(screen.getByTestId("dialog")).toHaveTextContent("editor open");

    view.rerender(<LazyDialog open={false} label="editor" />);
    expect(screen.getByTestId("dialog")).toHaveTextContent("editor closed");
    view.rerender(<LazyDialog open label="again" />);
    expect(screen.getByTestId("dialog")).toHaveTextContent("again open");
    expect(load).toHaveBeenCalledTimes(1);
  });
});

describe("lazyInPlace", () => {
  it("shows its stand-in until the code is in; preloaded, it is drawn in the first pass", async () => {
    const { load, give } = heldLoader(({ label }: { label: string }) => <p>{`part ${label}`}</p>);
    const Part = lazyInPlace(load, ({ label }) => <span>{`waiting ${label}`}</span>);
    const first = render(<Part label="a" />);
    expect(screen.getByText("waiting a")).toBeInTheDocument();
    await give();
    expect(screen.getByText("part a")).toBeInTheDocument();
    first.unmount();

    await preloadLazyParts();
    render(<Part label="b" />);
    expect(screen.getByText("part b")).toBeInTheDocument();
    expect(screen.queryByText("waiting b")).not.toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("a load that failed is tried again by the next preload", async () => {
    const load = vi
      .fn<() => Promise<ComponentType<object>>>()
      .mockRejectedValueOnce(new Error("chunk missing"))
      .mockResolvedValue(() => <p>loaded</p>);
    const Part = lazyInPlace(load, () => <span>waiting</span>);
    await expect(preloadLazyParts()).rejects.toThrow("chunk missing");
    await preloadLazyParts();
    render(<Part />);
    expect(screen.getByText("loaded")).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(2);
  });
});
