import { lazy, Suspense } from "react";
import { useLauncherStore } from "../../store/launcherStore";

// Loaded the first time an entry with parameters is run, not with the page's start script.
const RunParametersDialog = lazy(() =>
  import("./RunParametersDialog").then((module) => ({ default: module.RunParametersDialog })),
);

/** The run dialog for the store's run prompt, while there is one and its entry is known. */
export function RunPrompt() {
  const prompt = useLauncherStore((state) => state.runPrompt);
  const entry = useLauncherStore((state) =>
    state.runPrompt ? state.entries.find((candidate) => candidate.id === state.runPrompt?.entryId) : undefined,
  );
  if (!prompt || !entry) return null;
  return (
    <Suspense fallback={null}>
      <RunParametersDialog key={prompt.id} prompt={prompt} entry={entry} />
    </Suspense>
  );
}
