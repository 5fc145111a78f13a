// The carousel of recent trips, stories and dives: one slide at a time, dots to choose one, and an advance
// every seven seconds that stops while the pointer or focus is inside, for good once a dot was chosen,
// while the page is hidden, and never runs when the system asks for reduced motion.

import { useEffect, useRef, useState } from "react";
import { formatDate } from "../../preferences/dates";
import { coverCandidates, showable } from "../../publishing/storyCover";
import { advanceMs, advances, type JournalItem, keptSlide } from "./journalItems";

const eyebrows = { log: "Dive log", trip: "Trip", story: "Story" } as const;
const openTexts = { log: "dive log", trip: "trip", story: "story" } as const;

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

function coverOf(item: JournalItem): string | null {
  if (!item.cover) return null;
  const [address] = coverCandidates({ coverDataUrl: item.cover.startsWith("data:") ? item.cover : null,
    document: { cover: item.cover }, mediaBase: item.mediaBase });
  return address && showable(address) ? address : null;
}

function Cover({ item }: { item: JournalItem }) {
  const [failed, setFailed] = useState(false);
  const address = coverOf(item);
  return (
    <>
      <svg className="journal-contours" viewBox="0 0 400 300" preserveAspectRatio="xMidYMid slice" aria-hidden="true">
        {Array.from({ length: 7 }, (_, at) => (
          <ellipse key={at} cx="200" cy="150" rx={40 + at * 28} ry={22 + at * 16} transform={`rotate(${-12 + at * 4} 200 150)`} />
        ))}
      </svg>
      {address && !failed && <img className="journal-cover" src={address} alt="" onError={() => setFailed(true)} />}
    </>
  );
}

export function Carousel({ items, onOpen }: { items: JournalItem[]; onOpen(item: JournalItem): void }) {
  const [current, setCurrent] = useState(0);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [chosen, setChosen] = useState(false);
  const [hidden, setHidden] = useState(typeof document !== "undefined" && document.hidden);
  const held = useRef(items);
  if (held.current !== items) {
    const next = keptSlide(held.current, items, current);
    held.current = items;
    if (next !== current) setCurrent(next);
  }
  const running = advances(items.length, { hovered, focused, chosen, hidden, reducedMotion: reducedMotion() });

  useEffect(() => {
    const change = () => setHidden(document.hidden);
    document.addEventListener("visibilitychange", change);
    return () => document.removeEventListener("visibilitychange", change);
  }, []);
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setCurrent((at) => (at + 1) % items.length), advanceMs);
    return () => clearInterval(timer);
  }, [running, items.length]);

  return (
    <section className="journal-carousel" aria-roledescription="carousel" aria-label="Recent trips, stories and dives"
      onMouseEnter={() => setHovered(true)} onMouseLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)} onBlur={(event) => { if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setFocused(false); }}>
      <div aria-live={running ? "off" : "polite"}>
        {items.map((item, at) => (
          <article key={item.key} className={at === current ? "journal-slide current" : "journal-slide"}
            aria-hidden={at !== current} inert={at !== current ? true : undefined} aria-roledescription="slide">
            <Cover item={item} />
            <div className="journal-slide-text">
              <p className="eyebrow">{`${eyebrows[item.kind]} · ${formatDate(item.date.slice(0, 10))}`}</p>
              <h2>{item.title}</h2>
              <p>{item.detail}</p>
              <button type="button" onClick={() => onOpen(item)}>{`Open ${openTexts[item.kind]} →`}</button>
            </div>
          </article>
        ))}
      </div>
      {items.length > 1 && (
        <div className="journal-dots" role="group" aria-label="Choose a journal item">
          {items.map((item, at) => (
            <button key={item.key} type="button" aria-label={`Show ${item.title}`} aria-current={at === current}
              onClick={() => { setChosen(true); setCurrent(at); }} />
          ))}
        </div>
      )}
    </section>
  );
}
