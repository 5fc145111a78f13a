// A synced trip's place on the personal site: its page layout, the order of its stories and the photos of
// its media library, imported into one of the diver's synced stories. Every refusal is the native sentence.

import { useEffect, useState } from "react";
import { accountRequest } from "../account/accountRequest";
import { sentence } from "./workingCopy";

export const tripLayouts = [
  { value: "expedition", label: "Expedition" },
  { value: "dive-chapters", label: "Cinematic Chapters" },
  { value: "route-log", label: "Route Log" },
] as const;

interface TripEntry { page_id: string; site_id: string }
interface MediaItem { id: string; filename: string }

export interface TripPublishingProps {
  siteId: string;
  tripId: string;
  onBack(): void;
  /** Opens the trip form of the local trip this site trip stands for; absent when the library has none. */
  onDetails?(): void;
}

/** The layout the trip is shown with; an unknown one reads as "expedition". */
export function knownLayout(value: unknown): string {
  return tripLayouts.some((layout) => layout.value === value) ? (value as string) : "expedition";
}

/** The order with one story moved one place up (-1) or down (+1). */
export function moved(ids: readonly string[], index: number, step: -1 | 1): string[] {
  const next = [...ids];
  const to = index + step;
  if (to < 0 || to >= next.length) return next;
  [next[index], next[to]] = [next[to]!, next[index]!];
  return next;
}

export function TripPublishing({ tripId, onBack, onDetails }: TripPublishingProps) {
  const [layout, setLayout] = useState("expedition");
  const [order, setOrder] = useState<string[]>([]);
  const [media, setMedia] = useState<MediaItem[]>([]);
  const [storyId, setStoryId] = useState("");
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);

  const run = async (work: () => Promise<string>) => {
    setBusy(true);
    setMessage("");
    try {
      setMessage(await work());
    } catch (error) {
      setMessage(sentence(error));
    } finally {
      setBusy(false);
    }
  };
  useEffect(() => {
    void run(async () => {
      const trip = (await accountRequest({ kind: "trip", tripId })) as { series?: { layout?: unknown }; entries?: TripEntry[] };
      setLayout(knownLayout(trip.series?.layout));
      setOrder((trip.entries ?? []).map((entry) => entry.page_id));
      const page = (await accountRequest({ kind: "tripMedia", tripId, offset: 0 })) as { items?: MediaItem[] };
      setMedia(page.items ?? []);
      return "";
    });
  }, [tripId]);

  return (
    <section className="trip-publishing" aria-label="Trip on your site">
      <button type="button" className="text-button" onClick={onBack}>← Back</button>
      <h1>Trip on your site</h1>
      {onDetails && <button type="button" className="text-button" onClick={onDetails}>Trip details</button>}
      <label>
        Layout
        <select value={layout} disabled={busy} onChange={(event) => {
          const next = event.target.value;
          void run(async () => (await accountRequest({ kind: "tripLayout", tripId, layout: next }), setLayout(next), "Layout saved."));
        }}>
          {tripLayouts.map((option) => <option key={option.value} value={option.value}>{option.label}</option>)}
        </select>
      </label>
      <ol className="trip-order">
        {order.map((id, index) => (
          <li key={id}>
            {id}
            <button type="button" disabled={busy || index === 0} onClick={() => setOrder(moved(order, index, -1))}>Move up</button>
            <button type="button" disabled={busy || index === order.length - 1} onClick={() => setOrder(moved(order, index, 1))}>Move down</button>
          </li>
        ))}
      </ol>
      <button type="button" disabled={busy} onClick={() => void run(async () => (await accountRequest({ kind: "tripOrder", tripId, pageIds: order }), "Order saved."))}>
        Save order
      </button>
      <label>
        Story to import into
        <input type="text" value={storyId} disabled={busy} onChange={(event) => setStoryId(event.target.value)} />
      </label>
      <ul className="trip-media">
        {media.map((item) => (
          <li key={item.id}>
            {item.filename}
            <button type="button" disabled={busy || !storyId} onClick={() => void run(async () => {
              const imported = (await accountRequest({ kind: "importTripMedia", tripId, itemId: item.id, storyId })) as { src: string };
              return `Imported: ${imported.src}`;
            })}>Import</button>
          </li>
        ))}
      </ul>
      {message && <p role="status">{message}</p>}
    </section>
  );
}
