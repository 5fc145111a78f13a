// The sections the frame hands a dive page from other subsystems. Their screens are not built yet, so each
// holds its place; the buddies section is left out, and the page shows its read-only list instead.

import type { DivePageSections } from "../library/screens";
import { notBuiltSentence } from "./NotBuilt";

function SectionNotBuilt({ title }: { title: string }) {
  return (
    <section className="dive-section-not-built">
      <h3>{title}</h3>
      <p className="muted">{notBuiltSentence}</p>
    </section>
  );
}

export function diveSections(): DivePageSections {
  return {
    tags: <SectionNotBuilt title="Tags" />,
    sightings: <SectionNotBuilt title="Sightings" />,
    gearUse: <SectionNotBuilt title="Gear used" />,
  };
}
