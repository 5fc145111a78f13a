// Builds the round-trip page from the front end's sources into the folder given, for QUORVEL_TEST_PAGE.
// usage: node bench/roundTrip/build.mjs OUT_DIR   (run in web/)
import { fileURLToPath } from "node:url";
import { build } from "vite";

await build({
  configFile: false,
  logLevel: "warn",
  root: fileURLToPath(new URL(".", import.meta.url)),
  base: "/",
  build: { outDir: process.argv[2], emptyOutDir: true },
});
