// The trip list's derived values: date states on a fixed day, the date text, total times, dives within the
// trip dates, and the merge of local trips, working copies and cloud trips into one keyed list.

import { describe, expect, it } from "vitest";
import { fileDive, shaA } from "../library/model/fixtures/dives";
import { totalTimeText } from "./diveRules";
import { type CloudTrip, filterTrips, mergeTrips, type TripCopy, tripDateState, tripDateText, tripDives, withinTripDates } from "./tripRules";
import type { Trip } from "./trips";

const today = "2026-03-10";

describe("date state", () => {
  it.each([
    ["2026-03-09", "", "Past"], // started yesterday, no end
    ["2026-03-10", "", "Current"], // starts today, no end
    ["", "", "Dates not set"],
    ["", "2026-03-10", "Current"], // ends today without a start
    ["", "2026-03-20", "Dates not set"], // only a future end
    ["", "2026-03-01", "Past"],
    ["2026-03-11", "2026-03-20", "Upcoming"],
    ["2026-03-11", "", "Upcoming"],
    ["2026-03-01", "2026-03-20", "Current"],
    ["2026-03-01", "2026-03-10", "Current"],
    ["2026-03-01", "2026-03-09", "Past"],
  ])("from %j to %j is %s", (startsOn, endsOn, state) => {
    expect(tripDateState({ startsOn, endsOn }, today)).toBe(state);
  });

  it("lists a trip without dates only under All", () => {
    const entries = mergeTrips("local", [], [], [trip("t1", { startsOn: "", endsOn: "" })]).entries;
    expect(["All", "Upcoming", "Current", "Past"].map((filter) => filterTrips(entries, filter as never, "", today).length)).toEqual([1, 0, 0, 0]);
  });
});

describe("date text and total time", () => {
  it.each([
    ["2026-03-01", "2026-03-08", "01/03/2026 – 08/03/2026"],
    ["2026-03-01", "2026-03-01", "01/03/2026"],
    ["2026-03-01", "", "From 01/03/2026"],
    ["", "2026-03-08", "Until 08/03/2026"],
    ["", "", "Dates to be decided"],
  ])("from %j to %j reads %j", (startsOn, endsOn, text) => {
    expect(tripDateText({ startsOn, endsOn })).toBe(text);
  });

  it.each([[0, "0h 0m"], [29, "0h 0m"], [30, "0h 1m"], [3600, "1h 0m"], [7470, "2h 5m"], [86_400, "24h 0m"]])("%d seconds is %j", (seconds, text) => {
    expect(totalTimeText(seconds)).toBe(text);
  });

  it("takes a dive on the trip's last day as within the dates, by the date it was logged on", () => {
    const late = fileDive(shaA, { startedAt: "2026-03-08T23:30:00-05:00" });
    expect(withinTripDates(late, { startsOn: "2026-03-01", endsOn: "2026-03-08" })).toBe(true);
    expect(withinTripDates(late, { startsOn: "2026-03-09", endsOn: "" })).toBe(false);
    expect(tripDives({ diveIds: [] }, [late]).maxDepthM).toBeNull();
  });
});

function trip(id: string, values: Partial<Trip> = {}): Trip {
  return { id, name: id, description: "", location: "", startsOn: "", endsOn: "", coverDataUrl: null, diveIds: [], ...values };
}

function copy(id: string, values: Partial<TripCopy> = {}): TripCopy {
  const data = { name: `copy ${id}`, location: "", starts_on: "", ends_on: "" };
  return {
    kind: "trip", id, siteId: "site-1", originKey: null, data, baseData: data, baseRevision: "r1", coverDataUrl: null, recovery: null, ...values,
  };
}

describe("the merged list", () => {
  it("keys copies and cloud trips by page, another site's trip beside a copy as shared, and local trips by their own id", () => {
    const copies = [
      copy("p1"),
      copy("p2", { originKey: "trip:t1" }),
      copy("p9", { siteId: "other-site" }),
      copy("r1", { recovery: { originalId: "p1", source: "cloud", savedAt: "2026-03-01T10:00:00Z" }, baseRevision: null }),
    ];
    const cloud: CloudTrip[] = [
      { id: "p1", role: "participant", site_id: "host-site", name: "Shared reef", host_name: "Reef club" },
      { id: "p3", role: "organizer", site_id: "site-1", name: "Cloud only" },
    ];
    const merged = mergeTrips("site-1", copies, cloud, [trip("t1"), trip("t2")]);
    expect(merged.entries.map((entry) => entry.key)).toEqual(["page:p1", "page:p2", "shared:p1", "page:p3", "local:t2"]);
    const [withCopy, joined, shared] = merged.entries;
    expect([withCopy!.name, withCopy!.cloud]).toEqual(["copy p1", null]);
    expect([joined!.local?.id, joined!.name]).toEqual(["t1", "copy p2"]);
    expect([shared!.name, shared!.host]).toEqual(["Shared reef", "Reef club"]);
    expect(merged.savedVersions.map((entry) => entry.id)).toEqual(["r1"]);
  });

  it("joins a copy without origin key to the local trip of its id, and shows the cloud's values unless the copy changed", () => {
    const unchanged = mergeTrips("site-1", [copy("t1")], [{ id: "t1", role: "organizer", site_id: "site-1", name: "From cloud" }], [trip("t1")]);
    expect(unchanged.entries.map((entry) => [entry.key, entry.name, entry.changed])).toEqual([["page:t1", "From cloud", false]]);
    const edited = copy("t1", { data: { name: "Edited here", location: "", starts_on: "", ends_on: "" } });
    const changed = mergeTrips("site-1", [edited], [{ id: "t1", role: "organizer", site_id: "site-1", name: "From cloud" }], [trip("t1")]);
    expect(changed.entries.map((entry) => [entry.name, entry.changed])).toEqual([["Edited here", true]]);
  });

  it("names an entry with nothing to show \"Untitled trip\" and searches name and location trimmed and lower-cased", () => {
    const entries = mergeTrips("local", [], [], [trip("t1", { name: "", location: "Dahab" }), trip("t2", { name: "Red Sea" })]).entries;
    expect(entries.map((entry) => entry.name)).toEqual(["Untitled trip", "Red Sea"]);
    expect(filterTrips(entries, "All", "  DAHAB ", today).map((entry) => entry.key)).toEqual(["local:t1"]);
  });
});
