// The stand-in for a screen whose subsystem is not built yet. Each stand-in takes the props its real
// screen will take, so the real one drops into the frame unchanged. A stand-in is never a dead end: it
// offers "← Back" to the view it was opened from, and Escape does the same, even where the frame shows
// no header (the content editor's full window).

import { createContext, useContext, useEffect } from "react";

export const notBuiltSentence = "This part of Quorvel is not built yet.";
export const backText = "← Back";

/** The frame's way back from a stand-in screen; none outside the frame. */
export const StandInBack = createContext<(() => void) | null>(null);

export function NotBuilt({ title }: { title: string }) {
  const back = useContext(StandInBack);
  useEffect(() => {
    if (!back) return;
    const onKey = (event: KeyboardEvent) => {
      // A modal question (the unsaved-changes dialog) answers its own Escape.
      if (event.key !== "Escape" || event.defaultPrevented || document.querySelector("dialog[open]")) return;
      event.preventDefault();
      back();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [back]);
  return (
    <section className="not-built">
      {back && <button type="button" className="text-button not-built-back" onClick={back}>{backText}</button>}
      <h1>{title}</h1>
      <p>{notBuiltSentence}</p>
    </section>
  );
}

/** A stand-in screen with the props P of the screen it holds the place of. */
export function placeholder<P>(title: string): (props: P) => React.JSX.Element {
  return function Placeholder() {
    return <NotBuilt title={title} />;
  };
}

/** A stand-in for a section that another screen hosts (a heading of its own level, not a screen's). */
export function sectionPlaceholder<P>(title: string): (props: P) => React.JSX.Element {
  return function SectionPlaceholder() {
    return (
      <section className="not-built">
        <h3>{title}</h3>
        <p>{notBuiltSentence}</p>
      </section>
    );
  };
}
