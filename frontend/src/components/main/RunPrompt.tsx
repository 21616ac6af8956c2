import { lazyInPlace } from "../../lib/lazyPart";
import { useLauncherStore } from "../../store/launcherStore";

// A chunk of its own, loaded the first time an entry with parameters is run
// or when the page is idle after its first view (lib/lazyPart.tsx).
const RunParametersDialog = lazyInPlace(
  () => import("./RunParametersDialog").then((module) => module.RunParametersDialog),
  () => null,
);

/** The run dialog for the store's run prompt, while there is one and its entry is known. */
export function RunPrompt() {
  const prompt = useLauncherStore((state) => state.runPrompt);
  const entry = useLauncherStore((state) =>
    state.runPrompt ? state.entries.find((candidate) => candidate.id === state.runPrompt?.entryId) : undefined,
  );
  if (!prompt || !entry) return null;
  return <RunParametersDialog key={prompt.id} prompt={prompt} entry={entry} />;
}
