import { HashRouter, Route, Routes } from "react-router";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { MainWindow } from "./components/main/MainWindow";
import { QuitConfirm } from "./components/main/QuitConfirm";

/** Every location (kept in the address's hash) shows the one main view. */
export function App() {
  return (
    <HashRouter>
      <Routes>
        <Route path="*" element={<MainWindow />} />
      </Routes>
    </HashRouter>
  );
}

/**
 * The whole page: the view behind its error boundary, and beside it the
 * answer to the shell's question before the window closes with runs going,
 * so that a view that failed still lets the window close.
 */
export function Page() {
  return (
    <>
      <ErrorBoundary>
        <App />
      </ErrorBoundary>
      <QuitConfirm />
    </>
  );
}
