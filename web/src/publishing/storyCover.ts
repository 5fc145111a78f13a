// The story cover of a dive, as the logbook's quick view and the dive page show it: the saved copy's own
// cover, else the story document's cover picture, else the published story's cover. A photo kept on this
// computer is read through the native side; only image data URLs and https addresses reach an <img>.

const keyPattern = /^[0-9a-f]{64}$/;
const localPrefix = "desktop-photo:";
const mediaPattern = /\/media\/desktop-([0-9a-f]{64})\.jpg$/;
const imageDataUrl = /^data:image\/(jpeg|png|webp);base64,/;

/** The 64-digit key of a photo kept on this computer, named by its local or its media address; else null. */
export function coverKey(address: string): string | null {
  if (address.startsWith(localPrefix)) {
    const key = address.slice(localPrefix.length);
    return keyPattern.test(key) ? key : null;
  }
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  return url.protocol === "https:" ? (mediaPattern.exec(url.pathname)?.[1] ?? null) : null;
}

/** What the cover is chosen from; every part may be missing or malformed. */
export interface CoverSources {
  /** The story working copy's own cover. */
  coverDataUrl?: unknown;
  /** The story document: the working copy's data, else the draft's source. */
  document?: unknown;
  /** What relative addresses of the copy's document are resolved against. */
  mediaBase?: unknown;
  /** The cover of the story published on the site. */
  publishedCover?: unknown;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;
const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

/** The document's cover picture: its cover, else the first picture or video among its blocks. */
function documentPicture(document: unknown): string | null {
  if (!isObject(document)) return null;
  const cover = text(document.cover) ?? (isObject(document.cover) ? text(document.cover.src) : null);
  if (cover) return cover;
  if (!Array.isArray(document.blocks)) return null;
  const block = document.blocks.find((entry) => isObject(entry) && (entry.type === "image" || entry.type === "video") && text(entry.src));
  return block ? (block as { src: string }).src : null;
}

function resolved(address: string, base: unknown): string | null {
  if (address.startsWith(localPrefix) || address.startsWith("data:")) return address;
  try {
    return new URL(address, text(base) ?? undefined).href;
  } catch {
    return null;
  }
}

/** The addresses to try, in order; each later one is used only when the ones before it cannot be shown. */
export function coverCandidates(sources: CoverSources): string[] {
  const picture = documentPicture(sources.document);
  return [text(sources.coverDataUrl), picture && resolved(picture, sources.mediaBase), text(sources.publishedCover)]
    .filter((address): address is string => address !== null);
}

/** Whether an <img> may be given the address: an image data URL or an https address. */
export function showable(address: string): boolean {
  if (imageDataUrl.test(address)) return true;
  try {
    return new URL(address).protocol === "https:";
  } catch {
    return false;
  }
}

/** Reads a stored photo by its key: its data URL, or null when it cannot be read. */
export type StoredPhotoReader = (key: string) => Promise<string | null>;

/**
 * The first candidate that can be shown, a stored photo replaced by what the reader gives for it; null when
 * none can. A stored photo that cannot be read falls back to its https address, else to the next candidate.
 */
export async function chooseCover(candidates: readonly string[], read: StoredPhotoReader): Promise<string | null> {
  for (const address of candidates) {
    const key = coverKey(address);
    if (key) {
      const stored = await read(key).catch(() => null);
      if (typeof stored === "string" && imageDataUrl.test(stored)) return stored;
    }
    if (showable(address)) return address;
  }
  return null;
}
