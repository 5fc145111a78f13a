// Types of the build settings the front end reads through import.meta.env.
// Every one is optional: the code holds the default.

/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_MAP_TILE_SERVER?: string;
  readonly VITE_MAP_ATTRIBUTION?: string;
  readonly VITE_MAP_ATTRIBUTION_URL?: string;
  readonly VITE_PRIVACY_URL?: string;
  readonly VITE_TERMS_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
