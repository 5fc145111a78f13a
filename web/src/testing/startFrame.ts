// The app frame rendered over a fake bridge inside the desktop shell, past the welcome, on the journal home.

import { render, screen } from "@testing-library/react";
import { createElement } from "react";
import { vi } from "vitest";
import { type FakeBridge, loadWrapper } from "./fakeBridge";

export async function startFrame(bridge: FakeBridge): Promise<void> {
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  localStorage.setItem("Quorvel.desktop.welcome.v1", "complete");
  await loadWrapper(bridge, true);
  const { App } = await import("../App");
  render(createElement(App));
  await screen.findByRole("heading", { level: 1, name: "Journal" });
}
