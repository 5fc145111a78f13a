// Entry of the front end: applies the stored theme, then renders the app into the page's element "root".
// The theme goes first so that the very first paint already has the diver's colours.

import "./styles/index.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { applyTheme } from "./preferences/preferences";

applyTheme();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
