// Order matters: the theme store applies the stored theme and the bridge
// runtime installs its event entry point before anything is drawn; the state
// is asked for before the modules of the view are evaluated.
import "./theme/themeStore";
import "./bridge/runtime";
import "./bridge/startState";
import "./index.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { ErrorBoundary } from "./components/ErrorBoundary";

const container = document.getElementById("root");
if (container) {
  createRoot(container).render(
    <StrictMode>
      <ErrorBoundary>
        <App />
      </ErrorBoundary>
    </StrictMode>,
  );
}
