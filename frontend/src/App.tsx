import { HashRouter, Route, Routes } from "react-router";
import { MainWindow } from "./components/main/MainWindow";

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
