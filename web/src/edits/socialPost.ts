// The rules of a social post: its formats and crops, one draft per destination kept in local storage, the
// edits a draft takes, where a photo lands in its frame, and the texts the dialog reports. Nothing here
// touches the page: the dialog renders these values and the preparation and export steps below.

export const postFormats = [
  { key: "portrait", label: "Portrait · 4:5", width: 1080, height: 1350 },
  { key: "square", label: "Square · 1:1", width: 1080, height: 1080 },
  { key: "vertical", label: "Story · 9:16", width: 1080, height: 1920 },
] as const;
export type PostFormat = (typeof postFormats)[number];
export type FormatKey = PostFormat["key"];

export const destinations = ["Instagram", "Facebook", "Other"] as const;
export type Destination = (typeof destinations)[number];

export type Fit = "contain" | "cover";
export interface Treatment {
  fit: Fit;
  /** The crop position in percent, 0 to 100. */
  x: number;
  y: number;
}
export const defaultTreatment: Treatment = { fit: "contain", x: 50, y: 50 };

export interface Draft {
  selected: string[];
  caption: string;
  format: FormatKey;
  treatments: Record<string, Treatment>;
}

export interface ShareState {
  version: 1;
  destination: Destination;
  drafts: Record<Destination, Draft>;
  customized: Record<Destination, boolean>;
}

export const maxPhotos = 10;
/** UTF-16 code units, as the caption field counts them. */
export const maxCaption = 5000;

export const socialTexts = {
  shorten: "Shorten the caption before adding more text.",
  gone: "This photo is no longer available.",
  tooLarge: "Use a photo smaller than 10 MB.",
  unreadable: "This photo could not be opened. Try a JPEG or PNG.",
  dimensions: "This photo has invalid dimensions.",
  jpeg: "Could not prepare the JPEG.",
  noCanvas: "This browser could not prepare the photo.",
  ready: "Photos ready. Review them, then export the folder and copy your caption.",
  failed: "Preparation failed.",
  tryAgain: " Your selection is saved. Try preparing again.",
  readPrepared: "Could not read prepared photo.",
  saved: "Photos and caption saved to ",
  cancelled: "Export cancelled. Your prepared photos are still ready.",
  exportFailed: "Could not export photos. Try again.",
  copied: "Caption copied. Paste it in the destination app.",
  copyFailed: "Could not copy automatically. Select and copy the caption above.",
} as const;

export const shareKey = (user: string, site: string, context: string) => `vesk:share:v1:${user}:${site}:${context}`;

/**
 * At most `limit` code units, never ending inside a surrogate pair: a character that does not fit whole is
 * left out, so the text stays well-formed for the native side.
 */
export function cutCaption(text: string, limit = maxCaption): string {
  if (text.length <= limit) return text;
  const code = text.charCodeAt(limit - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? limit - 1 : limit);
}

const newDraft = (photoIds: readonly string[], title: string): Draft => ({
  selected: [...new Set(photoIds)].slice(0, maxPhotos),
  caption: cutCaption(title),
  format: "portrait",
  treatments: {},
});

const perDestination = <T>(make: (destination: Destination) => T) =>
  Object.fromEntries(destinations.map((destination) => [destination, make(destination)])) as Record<Destination, T>;

export function newShareState(photoIds: readonly string[], title: string): ShareState {
  return {
    version: 1,
    destination: "Instagram",
    drafts: perDestination(() => newDraft(photoIds, title)),
    customized: perDestination(() => false),
  };
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const isFormat = (value: unknown): value is FormatKey => postFormats.some((format) => format.key === value);
const isDestination = (value: unknown): value is Destination => (destinations as readonly unknown[]).includes(value);
const percent = (value: unknown) =>
  typeof value === "number" && Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 50;

function restoreDraft(value: unknown, existing: ReadonlySet<string>): Draft | null {
  if (!isRecord(value) || !Array.isArray(value.selected) || typeof value.caption !== "string" || !isFormat(value.format)) {
    return null;
  }
  const selected = [
    ...new Set(value.selected.filter((id): id is string => typeof id === "string" && existing.has(id))),
  ].slice(0, maxPhotos);
  const stored = isRecord(value.treatments) ? value.treatments : {};
  const treatments: Record<string, Treatment> = {};
  for (const id of selected) {
    const treatment = stored[id];
    if (isRecord(treatment) && (treatment.fit === "contain" || treatment.fit === "cover")) {
      treatments[id] = { fit: treatment.fit, x: percent(treatment.x), y: percent(treatment.y) };
    }
  }
  return { selected, caption: cutCaption(value.caption), format: value.format, treatments };
}

/** The stored state when it reads as version 1, cut to the photos that still exist; else a new state. */
export function restoreShareState(stored: string | null, photoIds: readonly string[], title: string): ShareState {
  const fresh = () => newShareState(photoIds, title);
  if (stored === null) return fresh();
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return fresh();
  }
  if (!isRecord(value) || value.version !== 1 || !isDestination(value.destination) || !isRecord(value.drafts)) return fresh();
  const existing = new Set(photoIds);
  const drafts = {} as Record<Destination, Draft>;
  for (const destination of destinations) {
    const draft = restoreDraft((value.drafts as Record<string, unknown>)[destination], existing);
    if (!draft) return fresh();
    drafts[destination] = draft;
  }
  const flags = isRecord(value.customized) ? value.customized : {};
  const customized = perDestination((destination) => {
    const flag = flags[destination];
    return typeof flag === "boolean" ? flag : true;
  });
  return { version: 1, destination: value.destination, drafts, customized };
}

const copyDraft = (draft: Draft): Draft => ({
  ...draft,
  selected: [...draft.selected],
  treatments: Object.fromEntries(Object.entries(draft.treatments).map(([id, t]) => [id, { ...t }])),
});

/** One change to the current destination's draft, which is from then on the diver's own. */
export function editDraft(state: ShareState, change: (draft: Draft) => Draft): ShareState {
  return {
    ...state,
    drafts: { ...state.drafts, [state.destination]: change(state.drafts[state.destination]) },
    customized: { ...state.customized, [state.destination]: true },
  };
}

/** A destination keeps its own draft once edited; an untouched one starts from the current draft. */
export function switchDestination(state: ShareState, target: Destination): ShareState {
  if (target === state.destination) return state;
  const drafts = state.customized[target]
    ? state.drafts
    : { ...state.drafts, [target]: copyDraft(state.drafts[state.destination]) };
  return { ...state, destination: target, drafts };
}

/** "Reuse" another destination's version in the current one. */
export const reuseDraft = (state: ShareState, from: Destination) =>
  editDraft(state, () => copyDraft(state.drafts[from]));

export function toggleSelected(draft: Draft, id: string): Draft {
  if (draft.selected.includes(id)) {
    const treatments = { ...draft.treatments };
    delete treatments[id];
    return { ...draft, selected: draft.selected.filter((one) => one !== id), treatments };
  }
  if (draft.selected.length >= maxPhotos) return draft;
  return { ...draft, selected: [...draft.selected, id] };
}

export function movePhoto(draft: Draft, id: string, step: -1 | 1): Draft {
  const from = draft.selected.indexOf(id);
  const to = from + step;
  if (from < 0 || to < 0 || to >= draft.selected.length) return draft;
  const selected = draft.selected.filter((one) => one !== id);
  selected.splice(to, 0, id);
  return { ...draft, selected };
}

export const treatmentOf = (draft: Draft, id: string): Treatment => draft.treatments[id] ?? defaultTreatment;

/** A new fit starts again from the centre. */
export const setFit = (draft: Draft, id: string, fit: Fit): Draft =>
  ({ ...draft, treatments: { ...draft.treatments, [id]: { fit, x: 50, y: 50 } } });

export const setPosition = (draft: Draft, id: string, axis: "x" | "y", value: number): Draft =>
  ({ ...draft, treatments: { ...draft.treatments, [id]: { ...treatmentOf(draft, id), [axis]: percent(value) } } });

/** The caption with a blank line and the text after it, or the sentence that refuses it. */
export function appendToCaption(caption: string, text: string): { caption: string } | { refused: string } {
  const trimmed = caption.trim();
  const joined = trimmed ? `${trimmed}\n\n${text}` : text;
  return joined.length > maxCaption ? { refused: socialTexts.shorten } : { caption: joined };
}

export const formatOf = (key: FormatKey): PostFormat => postFormats.find((format) => format.key === key) ?? postFormats[0];

export interface Placement {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Where a w × h photo is drawn in a W × H frame: scaled whole inside it ("contain") or over all of it ("cover"). */
export function placement(frameWidth: number, frameHeight: number, width: number, height: number, treatment: Treatment): Placement {
  const valid = (n: number) => Number.isFinite(n) && n > 0;
  if (![frameWidth, frameHeight, width, height].every(valid)) throw new Error(socialTexts.dimensions);
  const scale = (treatment.fit === "cover" ? Math.max : Math.min)(frameWidth / width, frameHeight / height);
  const drawnWidth = width * scale;
  const drawnHeight = height * scale;
  return {
    // "+ 0" keeps a zero offset from being -0.
    left: (frameWidth - drawnWidth) * (treatment.x / 100) + 0,
    top: (frameHeight - drawnHeight) * (treatment.y / 100) + 0,
    width: drawnWidth,
    height: drawnHeight,
  };
}

/** "01-photo.jpg" for the first. */
export const preparedName = (index: number) => `${String(index + 1).padStart(2, "0")}-photo.jpg`;

export const preparingText = (position: number, count: number) => `Preparing photo ${position} of ${count}…`;

/** A failed preparation, naming the photo and the reason. */
export const preparationFailure = (name: string | null, reason: string) =>
  `${name ?? "Photo"}: ${reason || socialTexts.failed}${socialTexts.tryAgain}`;
