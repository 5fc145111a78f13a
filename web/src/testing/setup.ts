// Runs before every test file: unmounts what a test rendered, so that each test starts with an empty page.
// Testing Library registers this by itself only when test globals are on, and they are off here.

import { cleanup, configure } from "@testing-library/react";
import { afterEach, vi } from "vitest";

// A `waitFor` or `findBy…` waits for something the page does, never for an amount of time: on a machine
// loaded many times over, what takes milliseconds can take seconds, and the default of one second would
// fail a sound test. One generous bound for every wait still ends a wait that never comes (and stays
// under the test time-out, so the failure names the wait).
configure({ asyncUtilTimeout: 20_000 });

afterEach(() => {
  cleanup();
});

// The app reads the map library the first time a map shows, and draws every later map at once. Tests see
// that later state, whatever modules they load afresh; the first reading has tests of its own
// (map/mapLibrary.test.tsx).
vi.mock("../map/mapLibrary", async () => {
  const drawing = await import("../map/mapDrawing");
  return { mapDrawingNow: () => drawing, loadMapDrawing: async () => drawing };
});
