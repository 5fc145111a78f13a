// @vitest-environment node
import { describe, expect, it } from "vitest";
import { fuseProfiles, profileRichness, thinRows } from "./profileFusion";
import type { ProfileDocument } from "./types";

const profile = (columns: string[], samples: (number | null)[][], events: ProfileDocument["events"] = []): ProfileDocument =>
  ({ schemaVersion: 1, columns, samples, events });
const none = new Set<string>();

describe("profile fusion", () => {
  it.each([
    [[0, 1, 2, 3, 4, 5, 6, 7, 8, 9], 4, [0, 3, 6, 9]],
    [[0, 1, 2, 3, 4], 3, [0, 2, 4]],
    [[0, 1, 2], 5, [0, 1, 2]],
  ])("thins %j to %i rows evenly, keeping both ends", (rows, count, kept) => {
    expect(thinRows(rows, count)).toEqual(kept);
  });

  it("weighs channels, then events, then values, then samples", () => {
    const plain = profile(["elapsedSeconds", "depthM"], [[0, 0], [10, 5]]);
    expect(profileRichness(plain)).toBe(4 * 10 + 2);
    expect(profileRichness(profile(["elapsedSeconds", "depthM", "temperatureC"], [[0, 0, null], [10, 5, null]]))).toBe(1_000_000 + 42);
    expect(profileRichness({ ...plain, events: [{ atSeconds: 0, type: "bookmark" }] })).toBe(100_000 + 42);
  });

  it("returns the stored profile itself when the two are equal within the tolerance", () => {
    const stored = profile(["elapsedSeconds", "depthM"], [[0, 0], [10, 0.3]]);
    expect(fuseProfiles(stored, profile(["elapsedSeconds", "depthM"], [[0, 0], [10, 0.1 + 0.2]]), none)).toBe(stored);
  });

  it("checks a profile present on one side only and gives none for none", () => {
    const only = profile(["elapsedSeconds", "depthM", "setpointBar", "temperatureC"], [[0, 0, 1, 20], [10, 5, 1, 19]]);
    expect(fuseProfiles(null, only, none)?.columns).toEqual(["elapsedSeconds", "depthM", "temperatureC", "setpointBar"]);
    expect(fuseProfiles(null, null, none)).toBeNull();
  });

  it("unites events, counting repeats once and leaving out those after the last sample", () => {
    const stored = profile(["elapsedSeconds", "depthM"], [[0, 0], [30, 9]], [{ atSeconds: 20, type: "bookmark" }, { atSeconds: 25, type: "alarm" }]);
    const incoming = profile(["elapsedSeconds", "depthM"], [[0, 0], [15, 6], [40, 9]], [{ atSeconds: 5, type: "deco" }, { atSeconds: 20, type: "bookmark" }, { atSeconds: 40, type: "alarm" }]);
    const fused = fuseProfiles(stored, incoming, none)!;
    expect(fused.samples.map((sample) => sample[0])).toEqual([0, 15, 30, 40]);
    expect(fused.events).toEqual([{ atSeconds: 5, type: "deco" }, { atSeconds: 20, type: "bookmark" }, { atSeconds: 25, type: "alarm" }, { atSeconds: 40, type: "alarm" }]);
  });

  it("sorts the other profile's extra columns in by channel and fills them by time", () => {
    const stored = profile(["elapsedSeconds", "depthM", "pressureBar:c1"], [[0, 0, 200], [20, 8, 150]], [{ atSeconds: 0, type: "gas-change", cylinderId: "c1" }]);
    const incoming = profile(["elapsedSeconds", "depthM", "temperatureC"], [[0, 0, 21], [10, 4, 20]]);
    expect(fuseProfiles(stored, incoming, new Set(["c1"]))).toEqual(profile(
      ["elapsedSeconds", "depthM", "temperatureC", "pressureBar:c1"],
      [[0, 0, 21, 200], [10, 4, 20, null], [20, 8, null, 150]],
      stored.events,
    ));
  });

  it("keeps the leader's columns when fusing would pass 41", () => {
    const ids = Array.from({ length: 39 }, (_, i) => `c${String(i).padStart(2, "0")}`);
    const wide = profile(["elapsedSeconds", "depthM", ...ids.map((id) => `pressureBar:${id}`)], [[0, 0, ...ids.map(() => 1)], [10, 5, ...ids.map(() => 1)]]);
    const extra = profile(["elapsedSeconds", "depthM", "temperatureC", "setpointBar"], [[0, 0, 20, 1], [10, 5, 19, 1]]);
    const fused = fuseProfiles(wide, extra, new Set(ids))!;
    expect(fused.columns).toEqual(wide.columns);
    expect(fused.samples).toEqual(wide.samples);
  });
});
