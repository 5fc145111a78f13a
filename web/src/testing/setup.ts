// Runs before every test file: unmounts what a test rendered, so that each test starts with an empty page.
// Testing Library registers this by itself only when test globals are on, and they are off here.

import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

afterEach(() => {
  cleanup();
});
