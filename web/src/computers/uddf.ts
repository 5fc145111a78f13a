// The UDDF 3.2 dive reader: one dive element at a time to a dive, or to nothing when it has no start, no
// duration or no maximum depth. Links are `link ref="…"` elements naming header entries by id.

import type { Buddy, Cylinder, GearEntry, ProfileEvent, Site } from "../library/model";
import { cutAtCodePoint } from "../library/model";
import type { FileDive } from "./fileRecords";
import type { ReadContext } from "./subsurface";
import { element, exporterName, type IndexedNode, linkedFrom, makerOf, type UddfHeader } from "./uddfHeader";
import { buildProfile, buildSidecar, mergeSamples, type XmlSample } from "./xmlDive";
import { allUnder, firstUnder, valueOf, type XmlNode } from "./xmlTree";
import {
  assumedUtcWarning, bar, celsius, diveMode, first, firstText, fraction, litres, metres, number, seconds, startTime, text,
} from "./xmlValues";

const present = (value: string | undefined, limit: number): string | undefined =>
  value === undefined ? undefined : cutAtCodePoint(value, limit);

const maxBuddies = 30;

function readBuddies(before: XmlNode | undefined, header: UddfHeader, warnings: string[]): Buddy[] {
  const buddies: Buddy[] = [];
  const taken = new Set<string>();
  for (const { kind, node } of linkedFrom(before, header.index)) {
    if (kind !== "buddy") continue;
    const personal = element(node, "personal");
    const name = [text(valueOf(personal ?? node, "firstname")), text(valueOf(personal ?? node, "lastname"))]
      .filter((part) => part !== undefined).join(" ");
    if (!name || name.length > 200) {
      warnings.push("A buddy without a valid name was skipped.");
      continue;
    }
    const folded = name.toLowerCase();
    if (taken.has(folded)) continue;
    if (buddies.length === maxBuddies) {
      warnings.push("Only the first 30 buddies were imported for this dive.");
      break;
    }
    taken.add(folded);
    buddies.push({ kind: "name", name });
  }
  return buddies;
}

const gasKeys = ["o2", "oxygen", "o2fraction", "he", "helium", "hefraction"];

function statesGas(mix: XmlNode | undefined): boolean {
  return mix !== undefined && gasKeys.some((key) => text(valueOf(mix, key)) !== undefined);
}

function gasOf(mix: XmlNode | undefined): Cylinder["gas"] {
  return {
    o2Fraction: fraction(first(mix, ["o2", "oxygen", "o2fraction"]), 0.21),
    heFraction: fraction(first(mix, ["he", "helium", "hefraction"]), 0),
  };
}

interface Tanks {
  cylinders: Cylinder[];
  explicit: string[];
  /** Mix ids (from the tanks' links) and the tanks' own ids to cylinder ids. */
  byMix: Map<string, string>;
  byTank: Map<string, string>;
}

function readTanks(dive: XmlNode, header: UddfHeader): Tanks {
  const defaultMix = firstUnder(dive, "mix") ?? firstUnder(dive, "gas");
  const tanks: Tanks = { cylinders: [], explicit: [], byMix: new Map(), byTank: new Map() };
  const tankNodes = allUnder(dive, "tankdata");
  tankNodes.forEach((tank, position) => {
    const id = `cylinder-${position + 1}`;
    const mix = linkedFrom(tank, header.index).find((linked) => linked.kind === "mix")?.node ?? defaultMix;
    const cylinder: Cylinder = { id, gas: gasOf(mix) };
    const volumeL = litres(valueOf(tank, "tankvolume"), undefined);
    if (volumeL !== undefined) cylinder.volumeL = volumeL;
    const start = bar(valueOf(tank, "tankpressurebegin"));
    if (start !== undefined) cylinder.startPressureBar = start;
    const end = bar(valueOf(tank, "tankpressureend"));
    if (end !== undefined) cylinder.endPressureBar = end;
    tanks.cylinders.push(cylinder);
    if (statesGas(mix)) tanks.explicit.push(id);
    for (const link of allUnder(tank, "link")) {
      const ref = link.attributes.ref ?? "";
      // A later tank that links the same mix wins.
      if (header.index.get(ref)?.kind === "mix") tanks.byMix.set(ref, id);
    }
    const tankId = tank.attributes.id;
    if (tankId) tanks.byTank.set(tankId, id);
  });
  if (tankNodes.length === 0 && defaultMix) {
    tanks.cylinders.push({ id: "cylinder-1", gas: gasOf(defaultMix) });
    if (statesGas(defaultMix)) tanks.explicit.push("cylinder-1");
  }
  return tanks;
}

const maxCells = 3;

/** The distinct oxygen-cell refs of the dive's waypoints, sorted as text. */
function oxygenCells(waypoints: readonly XmlNode[], warnings: string[]): string[] {
  const refs = new Set<string>();
  for (const waypoint of waypoints) {
    for (const reading of allUnder(waypoint, "measuredpo2")) {
      const ref = reading.attributes.ref;
      if (ref !== undefined) refs.add(ref);
    }
  }
  const sorted = [...refs].sort();
  if (sorted.length > maxCells) warnings.push("Only the first three oxygen cells are supported; additional cells were omitted.");
  return sorted.slice(0, maxCells);
}

const plainNumber = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?$/i;

function decoStop(waypoint: XmlNode): number | undefined {
  let deepest: number | undefined;
  for (const stop of allUnder(waypoint, "decostop")) {
    if (stop.attributes.kind !== "mandatory") continue;
    const depth = metres(valueOf(stop, "decodepth"));
    if (depth !== undefined && depth >= 0 && (deepest === undefined || depth > deepest)) deepest = depth;
  }
  if (deepest !== undefined) return deepest;
  return seconds(valueOf(waypoint, "nodecotime"), "seconds") !== undefined ? 0 : undefined;
}

interface SampleRead {
  samples: XmlSample[];
  events: ProfileEvent[];
  temperatures: number[];
}

function readWaypoints(waypoints: readonly XmlNode[], tanks: Tanks, cells: readonly string[]): SampleRead {
  const read: SampleRead = { samples: [], events: [], temperatures: [] };
  let current = tanks.cylinders[0]?.id;
  for (const waypoint of waypoints) {
    const time = seconds(first(waypoint, ["divetime", "time"]), "seconds");
    const depth = metres(first(waypoint, ["depth", "depthm"]));
    if (time === undefined || depth === undefined) continue;

    const switchMix = firstUnder(waypoint, "switchmix");
    if (switchMix) {
      const ref = switchMix.attributes.ref ?? firstUnder(switchMix, "link")?.attributes.ref;
      const target = ref === undefined ? undefined : tanks.byMix.get(ref);
      if (target !== undefined) {
        current = target;
        read.events.push({ atSeconds: time, type: "gas-change", cylinderId: target });
      }
    }

    const pressures = new Map<string, number>();
    // The waypoint's own pressure attribute is the current tank's; pressure elements name their tank or mix.
    const own = bar(waypoint.attributes.tankpressure ?? waypoint.attributes.cylinderpressure);
    if (own !== undefined && current !== undefined) pressures.set(current, own);
    for (const reading of [...allUnder(waypoint, "tankpressure"), ...allUnder(waypoint, "cylinderpressure")]) {
      const ref = reading.attributes.ref;
      const cylinder = (ref === undefined ? undefined : tanks.byTank.get(ref) ?? tanks.byMix.get(ref)) ?? current;
      const value = bar(reading);
      if (cylinder !== undefined && value !== undefined) pressures.set(cylinder, value);
    }

    for (const [name, type] of [["alarm", "alarm"], ["decoinfo", "deco"], ["bookmark", "bookmark"]] as const) {
      if (firstUnder(waypoint, name)) read.events.push({ atSeconds: time, type });
    }

    const ppo2 = new Map<string, number>();
    for (const reading of allUnder(waypoint, "measuredpo2")) {
      const position = cells.indexOf(reading.attributes.ref ?? "");
      const raw = reading.text;
      if (position < 0 || !plainNumber.test(raw)) continue;
      const pascal = Number(raw);
      if (pascal >= 0 && pascal <= 1_000_000) ppo2.set(`ppo2Bar:${position + 1}`, pascal / 100_000);
    }

    const sample: XmlSample = { time, depth, ppo2, pressures };
    const stop = decoStop(waypoint);
    if (stop !== undefined) sample.decoStopDepth = stop;
    const temperature = celsius(first(waypoint, ["temperature", "watertemperature"]));
    if (temperature !== undefined) {
      sample.temperature = temperature;
      read.temperatures.push(temperature);
    }
    read.samples.push(sample);
  }
  return read;
}

function readSite(before: XmlNode | undefined, dive: XmlNode, header: UddfHeader): Site | undefined {
  const site = linkedFrom(before, header.index).find((linked) => linked.kind === "site")?.node;
  const geography = element(site, "geography");
  const name = firstText(site && valueOf(site, "name"), before && valueOf(before, "divesitename"),
    before && valueOf(before, "location"), valueOf(dive, "location"));
  if (name === undefined) return undefined;
  const address = element(geography, "address");
  const parts = [text(geography && valueOf(geography, "location")), text(address && valueOf(address, "country"))]
    .filter((part): part is string => part !== undefined);
  const region = [...new Set(parts)].join(", ");
  const lat = number(geography && valueOf(geography, "latitude"));
  const lng = number(geography && valueOf(geography, "longitude"));
  const result: Site = { name: cutAtCodePoint(name, 200), sharePosition: false };
  if (region) result.region = cutAtCodePoint(region, 200);
  if (lat !== undefined && lng !== undefined) {
    result.position = { lat, lng };
    result.positionSource = "dive-file";
  }
  return result;
}

function gearEntry({ kind, node }: IndexedNode): GearEntry {
  const various = kind === "variouspieces";
  const entry: GearEntry = {
    kind: cutAtCodePoint(various ? (text(valueOf(node, "name")) ?? "equipment") : kind, 64),
  };
  const maker = present(makerOf(node), 100);
  if (maker !== undefined) entry.maker = maker;
  const model = present(text(valueOf(node, "model")), 100);
  if (model !== undefined) entry.model = model;
  const notes = element(node, "notes");
  const spec = present(firstText(valueOf(node, "suittype"), notes && valueOf(notes, "para"),
    various ? undefined : valueOf(node, "name")), 240);
  if (spec !== undefined) entry.spec = spec;
  return entry;
}

function deviceOf(used: readonly IndexedNode[], before: XmlNode | undefined): string | undefined {
  const computer = used.find((linked) => linked.kind === "divecomputer")?.node;
  if (computer) {
    const joined = [makerOf(computer), firstText(valueOf(computer, "model"), valueOf(computer, "name"))]
      .filter((part) => part !== undefined).join(" ");
    if (joined) return joined;
  }
  return firstText(before && valueOf(before, "divecomputer"), before && valueOf(before, "computermodel"));
}

// An exporter whose dive numbers are the diver's own logbook numbers.
const numberingExporter = /^macdive(\s|$)/i;

function logbookNumberOf(diveNumber: number | undefined, header: UddfHeader, after: XmlNode | undefined, used: readonly IndexedNode[]): number | undefined {
  if (diveNumber === undefined || Math.round(diveNumber) <= 0) return undefined;
  if (!numberingExporter.test(exporterName(header) ?? "")) return undefined;
  if (used.length > 0 && used.every((linked) => linked.kind === "divecomputer")) return undefined;
  const links = after ? allUnder(after, "equipmentused").flatMap((used) => allUnder(used, "link")) : [];
  if (!links.every((link) => header.index.has(link.attributes.ref ?? ""))) return undefined;
  return Math.round(diveNumber);
}

export function readUddfDive(dive: XmlNode, entry: number, header: UddfHeader, context: ReadContext): FileDive | null {
  const warnings: string[] = [];
  const before = firstUnder(dive, "informationbeforedive");
  const after = firstUnder(dive, "informationafterdive");

  const buddies = readBuddies(before, header, warnings);
  const tanks = readTanks(dive, header);
  const cylinderIds = new Set(tanks.cylinders.map((cylinder) => cylinder.id));
  const waypoints = allUnder(dive, "waypoint");
  const cells = oxygenCells(waypoints, warnings);
  const read = readWaypoints(waypoints, tanks, cells);

  const start = startTime(firstText(before && valueOf(before, "datetime"), valueOf(dive, "datetime"), before && valueOf(before, "date")));
  if (!start) return null;
  if (!start.offsetKnown) warnings.push(assumedUtcWarning);

  const checked = buildProfile(mergeSamples(read.samples), read.events, cylinderIds);
  if (!checked) warnings.push("No usable sample profile was present in this dive.");

  const durationText = firstText(after && valueOf(after, "diveduration"), valueOf(dive, "diveduration"), before && valueOf(before, "planneddiveduration"));
  const durationSeconds = seconds(durationText, "seconds") ?? checked?.summary.durationSeconds;
  const depthText = firstText(after && valueOf(after, "greatestdepth"), valueOf(dive, "greatestdepth"), before && valueOf(before, "plannedmaximumdepth"));
  const maxDepthM = metres(depthText) ?? checked?.summary.maxDepthM;
  if (!durationSeconds || maxDepthM === undefined) return null;
  const meanDepthM = metres(firstText(after && valueOf(after, "averagedepth"), valueOf(dive, "averagedepth"))) ?? checked?.summary.meanDepthM;

  const site = readSite(before, dive, header);
  const used = linkedFrom(after && firstUnder(after, "equipmentused"), header.index);
  const diveNumber = number(firstText(before && valueOf(before, "divenumber"), valueOf(dive, "divenumber")));
  const logbookNumber = logbookNumberOf(diveNumber, header, after, used);
  const lowest = celsius(after && valueOf(after, "lowesttemperature"));
  const afterNotes = after && element(after, "notes");
  const note = firstText(afterNotes && valueOf(afterNotes, "para"), afterNotes, valueOf(dive, "notes"));
  // Element text only: a mode given only by an attribute reads as open circuit.
  const modeText = firstText(element(before, "divemode"), element(dive, "divemode"), element(dive, "mode"));
  const shownNumber = diveNumber !== undefined && Math.round(diveNumber) > 0 ? Math.round(diveNumber) : entry + 1;

  const sidecar = buildSidecar({
    title: site?.name ?? `Dive ${shownNumber}`,
    number: diveNumber,
    startedAt: start.startedAt,
    durationSeconds,
    mode: diveMode(modeText),
    maxDepthM,
    meanDepthM,
    temperatures: lowest === undefined ? read.temperatures : [...read.temperatures, lowest],
    site,
    cylinders: tanks.cylinders,
    gear: used.map(gearEntry),
    sourceFormat: "uddf-3.2",
    exporter: context.exporter,
    device: deviceOf(used, before),
    fileSha256: context.fileSha256,
    importedAt: context.importedAt,
    warnings,
  });
  const result: FileDive = {
    sourceIndex: entry,
    sourceStartedAtLocal: start.local,
    sourceTimestampOffsetKnown: start.offsetKnown,
    explicitGasCylinderIds: tanks.explicit,
    profile: checked?.profile ?? null,
    sidecar,
  };
  if (logbookNumber !== undefined) result.logbookNumber = logbookNumber;
  if (note !== undefined) result.note = note;
  if (buddies.length > 0) result.buddies = buddies;
  return result;
}
