// The frame's view names: which screen each one shows, and where automatic cloud sync may run.
// A name with no screen shows the journal home; "Trip" and "TripEdit" only ever open the content editor.

export const views = [
  "Journal", "Logbook", "Statistics", "Dive", "DiveEdit", "DiveNew", "GearUsage", "BatchEdit", "BatchDelete",
  "ComputerImport", "ImportPreview", "You", "Backups", "Account", "Critters", "CritterDetail", "CritterEdit",
  "SightingEdit", "Gear", "GearDetail", "GearEdit", "GearService", "Trips", "TripLogbook", "ContentEditor", "Editor",
  "TripEditor", "Stories",
] as const;

/** A view the frame can show. */
export type View = (typeof views)[number];

/** What a screen may ask for: a view, or one of the names that open the content editor for a trip. */
export type ViewRequest = View | "Trip" | "TripEdit";

/** Where a dive page returns to. */
export type BackView = "Logbook" | "Statistics";

const known = new Set<string>(views);

/** The view a name shows: itself when it has a screen, else the journal home. */
export function shownView(name: string): View {
  return known.has(name) ? (name as View) : "Journal";
}

const syncFriendlyViews = new Set<string>([
  "Journal", "Logbook", "Statistics", "Dive", "Gear", "GearDetail", "Critters", "CritterDetail", "Trips", "Stories",
  "Account",
]);

/** Whether automatic cloud sync may run while this view is shown. */
export function isSyncFriendly(view: string): boolean {
  return syncFriendlyViews.has(view);
}
