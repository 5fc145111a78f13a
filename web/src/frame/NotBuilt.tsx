// The stand-in for a screen whose subsystem is not built yet. Each stand-in takes the props its real
// screen will take, so the real one drops into the frame unchanged.

export const notBuiltSentence = "This part of Quorvel is not built yet.";

export function NotBuilt({ title }: { title: string }) {
  return (
    <section className="not-built">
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
