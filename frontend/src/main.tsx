// Order matters: the theme store applies the stored theme and the bridge
// runtime installs its event entry point before anything is drawn; the state
// is asked for before the modules of the view are evaluated.
import "./theme/themeStore";
import "./bridge/runtime";
import "./bridge/startState";
import "./index.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { Page } from "./App";
import { preloadWhenIdle } from "./lib/lazyPart";
import { useLauncherStore } from "./store/launcherStore";

const container = document.getElementById("root");
if (container) {
  // The load takes the answer asked for at the script's start: when it comes
  // before React's first render, that render draws the catalogue instead of
  // the loading view. The dialogs, the palette and the run history load once
  // the first view is up.
  void useLauncherStore
    .getState()
    .load()
    .then(() => preloadWhenIdle());
  createRoot(container).render(
    <StrictMode>
      <Page />
    </StrictMode>,
  );
}
