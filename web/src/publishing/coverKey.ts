// The key of a story photo kept on this computer, as covers and story blocks name it.

const hex64 = "[0-9a-f]{64}";
const stored = new RegExp(`^desktop-photo:(${hex64})$`);
const uploaded = new RegExp(`^https://[^?#]*/media/desktop-(${hex64})\\.jpg$`);

/** The 64-digit key of a photo kept on this computer, or null when the address names none. */
export function coverKey(address: string): string | null {
  return stored.exec(address)?.[1] ?? uploaded.exec(address)?.[1] ?? null;
}
