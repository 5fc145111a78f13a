// The dive page's story parts: the cover panel at the top, the trip cards and the linked-story panel.

import type { StoryInfo } from "./storyInfo";
import type { TripCard } from "./tripCards";

const storyButton = (story: StoryInfo | null) => (story?.hasStory ? "Edit story →" : "Create story →");

export function CoverPanel({ story, disabled, onStory }: { story: StoryInfo | null; disabled: boolean; onStory(): void }) {
  return (
    <section className="dive-cover">
      {story?.cover ? <img src={story.cover} alt="" onError={(event) => (event.currentTarget.hidden = true)} /> : <div className="dive-cover-empty" />}
      <button type="button" className="primary" disabled={disabled || story === null} onClick={onStory}>{storyButton(story)}</button>
    </section>
  );
}

export function TripCards({ cards, onTrip }: { cards: TripCard[]; onTrip(id: string): void }) {
  return (
    <section className="dive-trips">
      <p className="eyebrow">Part of the journey</p>
      <h2>Trips</h2>
      {cards.length === 0 ? <p className="muted">This dive is not part of a trip yet.</p> : (
        <ul>
          {cards.map((card) => (
            <li key={card.id} className="trip-card">
              {card.cover ? <img src={card.cover} alt="" /> : <span className="trip-initial">{card.initial}</span>}
              <strong>{card.name}</strong>
              {card.location && <span>{card.location}</span>}
              <span>{card.dates}</span>
              <button type="button" className="text-button" onClick={() => onTrip(card.id)}>Open trip →</button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export interface LinkedStoryProps {
  story: StoryInfo | null;
  diveTitle: string;
  disabled: boolean;
  onStory(): void;
  onView(url: string): void;
  onRetry(): void;
}

export function LinkedStory({ story, diveTitle, disabled, onStory, onView, onRetry }: LinkedStoryProps) {
  const title = story?.cloud?.title || (story?.hasStory ? story.title || diveTitle : "Turn your notes and moments into a story.");
  return (
    <section className="dive-story">
      <p className="eyebrow">The story behind the dive</p>
      <h2>Linked story</h2>
      <p>{title}</p>
      {story?.hasStory && <span className="story-state">{story.cloud ? "Published" : "Draft"}</span>}
      <button type="button" disabled={disabled || story === null} onClick={onStory}>{storyButton(story)}</button>
      {story?.cloud?.url && (
        <button type="button" className="text-button" onClick={() => onView(story.cloud!.url)}>View story ↗</button>
      )}
      {story?.errors.map((error) => (
        <p key={error} className="error" role="alert">{error} <button type="button" onClick={onRetry}>Retry</button></p>
      ))}
    </section>
  );
}
