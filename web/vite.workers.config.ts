// Builds the two import workers into dist/workers/ beside the page, under fixed names, so that the page can
// start them as module workers from its own origin (the security policy allows workers from 'self') and
// scripts/import-worker.mjs can run the very files the shell embeds. Run after the page's build.

import { defineConfig } from "vite";

export default defineConfig({
  base: "/workers/",
  publicDir: false,
  build: {
    outDir: "dist/workers",
    emptyOutDir: true,
    target: "es2022",
    // A worker has no document: the FIT reader's chunk is imported plainly, without link-preload help.
    modulePreload: false,
    rolldownOptions: {
      // The scripts that stand in for the page import what these entries export.
      preserveEntrySignatures: "exports-only",
      input: {
        "file-import": "src/computers/fileImport.worker.ts",
        "computer-import": "src/computers/computerImport.worker.ts",
        "post-photo": "src/edits/postPhoto.worker.ts",
        // The file check the page runs before it reads a file, for scripts that stand in for the page.
        "import-file-check": "src/computers/importFileCheck.ts",
        // One sync round with a command wrapper the caller gives, for quorvel-sync-round.
        "sync-round": "src/account/sync/roundEntry.ts",
      },
      output: { format: "es", entryFileNames: "[name].js", chunkFileNames: "[name]-[hash].js" },
    },
  },
});
