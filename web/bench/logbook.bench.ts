// Speed of the logbook list and the profile chart on fixed-seed data: filtering and grouping 2,000 dives as a
// query grows by one letter, drawing a 3,000-sample profile to SVG, and one cursor move over a drawn chart.
// Goals (medians): 4 ms, 8 ms and 1 ms, so that a frame at 60 Hz keeps most of its 16.7 ms for paint.

import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { bench, describe } from "vitest";
import { seeded } from "./seeded";
import { localLibrary } from "../src/library/fixtures/library";
import { filterLogbook, monthGroups } from "../src/library/logbook/filterLogbook";
import { storyStatusRule, type SiteStory, type StoryCopy } from "../src/library/logbook/storyStatus";
import type { DiveRecord, ProfileDocument } from "../src/library/model";
import { fileDive, shaA } from "../src/library/model/fixtures/dives";
import { ChartSvg } from "../src/library/profile/ChartSvg";
import { profileLayers } from "../src/library/profile/layers";
import { cursorMarks, layoutChart } from "../src/library/profile/layout";
import { nearestSampleIndex } from "../src/library/profile/reduce";

const next = seeded(29);
const words = ["reef", "wall", "wreck", "cave", "drift", "night", "kelp", "canyon", "arch", "garden"];
const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)]!;
const template = fileDive(shaA);
const records: DiveRecord[] = Array.from({ length: 2000 }, (_, i) => {
  const day = new Date(Date.UTC(2023, 0, 1) + i * 9 * 3_600_000).toISOString().slice(0, 19);
  return {
    ...template, id: `dive-${i}`, sourceStartedAtLocal: day, storyStatus: next() < 0.1 ? "draft" : "none",
    sync: { siteId: "site", pageId: `page-${i}` },
    annotations: { tags: [pick(words), pick(words)], buddies: [{ kind: "name", name: `${pick(words)} ${i}` }] },
    sidecar: {
      ...template.sidecar, title: `${pick(words)} ${pick(words)}`,
      site: { name: `${pick(words)} point`, region: i % 3 ? "Dahab" : null, sharePosition: false },
      dive: { ...template.sidecar.dive, number: i + 1, startedAt: `${day}Z` },
    },
  };
});
const snapshot = { ...localLibrary(), records };
const copies: StoryCopy[] = Array.from({ length: 200 }, (_, i) => ({
  kind: "story", id: `copy-${i}`, siteId: "site", originKey: `logbook:x:Editor:dive-${i * 7}`, publishedAt: i % 2 ? "2024-01-01" : null,
}));
const stories: SiteStory[] = Array.from({ length: 200 }, (_, i) => ({ id: `page-${i * 5}`, siteId: "site", publishedAt: "2024-01-01" }));

let letters = 0;
const queries = ["r", "re", "ree", "reef"];

const columns = ["elapsedSeconds", "depthM", "decoStopDepthM", "temperatureC", "pressureBar:1", "pressureBar:2",
  "ppo2Bar", "ppo2Bar:1", "ppo2Bar:2", "ppo2Bar:3", "setpointBar"];
const profile: ProfileDocument = {
  schemaVersion: 1, columns, events: [{ atSeconds: 600, type: "bookmark" }],
  samples: Array.from({ length: 3000 }, (_, i) => {
    const depth = 30 * Math.sin((Math.PI * i) / 3000) + next();
    return [i * 2, depth, depth > 20 ? 3 : 0, 20 - depth / 10, 200 - i / 20, 190 - i / 25, 1.2 + next() / 10,
      1.2 + next() / 10, 1.2 + next() / 10, 1.2 + next() / 10, 1.3];
  }),
};
const layers = profileLayers(profile);
const full = { start: 0, end: 5998 };
const drawn = layoutChart(profile, layers, new Set(), full, 900, "light");
let pointer = 0;

describe("logbook", () => {
  bench("logbook: filter and group 2000 dives", () => {
    const statusOf = storyStatusRule(snapshot, copies, stories);
    const query = queries[letters++ % queries.length]!;
    const matching = filterLogbook(records, { query, filter: "needs-story", oldestFirst: false }, statusOf);
    monthGroups(matching.slice(0, 100), matching);
  });
});

describe("profile chart", () => {
  bench("profile chart: draw 3000 samples", () => {
    const layout = layoutChart(profile, layers, new Set(), full, 900, "light");
    renderToStaticMarkup(createElement(ChartSvg, { layout, cursor: cursorMarks(layout, profile, 0, "light") }));
  });
  bench("profile chart: cursor move", () => {
    pointer = (pointer + 37) % 5998;
    cursorMarks(drawn, profile, nearestSampleIndex(profile, pointer), "light");
  });
});
