// The Subsurface XML reader: the exporter from the file's header, and one dive element to a dive, or to
// nothing when it has no start, no duration or no maximum depth.

import type { Cylinder, ProfileEvent } from "../library/model";
import type { FileDive } from "./fileRecords";
import { buildProfile, buildSidecar, mergeSamples, type XmlSample } from "./xmlDive";
import { allUnder, firstUnder, valueOf, type XmlNode } from "./xmlTree";
import {
  assumedUtcWarning, bar, celsius, diveMode, eventType, first, firstText, fraction, litres, metres, number, seconds,
  startTime, text,
} from "./xmlValues";

export interface Exporter {
  name: string;
  version?: string;
}

/** What every dive of the file shares. */
export interface ReadContext {
  exporter: Exporter;
  fileSha256: string;
  importedAt: string;
}

export function subsurfaceExporter(header: readonly XmlNode[]): Exporter {
  const divelog = header.find((node) => node.name === "divelog");
  const program = header.find((node) => node.name === "program");
  const name = firstText(program && valueOf(program, "name"), program, divelog?.attributes.program) ?? "Subsurface";
  const version = firstText(program && valueOf(program, "version"), divelog && valueOf(divelog, "version"));
  return version === undefined ? { name } : { name, version };
}

const gasKeys = ["o2", "oxygen", "o2fraction", "he", "helium", "hefraction"];

function readCylinder(node: XmlNode, index: number): Cylinder {
  const workingPressureBar = bar(valueOf(node, "workpressure"));
  const cylinder: Cylinder = {
    id: `cylinder-${index + 1}`,
    gas: { o2Fraction: fraction(first(node, ["o2", "o2fraction"]), 0.21), heFraction: fraction(first(node, ["he", "hefraction"]), 0) },
  };
  const volumeL = litres(valueOf(node, "size"), workingPressureBar);
  if (volumeL !== undefined) cylinder.volumeL = volumeL;
  if (workingPressureBar !== undefined) cylinder.workingPressureBar = workingPressureBar;
  const start = bar(valueOf(node, "start"));
  if (start !== undefined) cylinder.startPressureBar = start;
  const end = bar(valueOf(node, "end"));
  if (end !== undefined) cylinder.endPressureBar = end;
  return cylinder;
}

const ppo2Attributes: readonly [string, string][] = [
  ["dc_supplied_ppo2", "ppo2Bar"], ["sensor1", "ppo2Bar:1"], ["sensor2", "ppo2Bar:2"], ["sensor3", "ppo2Bar:3"], ["po2", "setpointBar"],
];
const pressureKey = /^(?:pressure|cylinderpressure)(\d*)$/i;

interface SampleRead {
  samples: XmlSample[];
  temperatures: number[];
  warnings: string[];
}

/** The samples of the dive computer, with ppO2 values and the decompression state carried from sample to sample. */
function readSamples(computer: XmlNode, cylinderCount: number): SampleRead {
  const samples: XmlSample[] = [];
  const temperatures: number[] = [];
  const carried = new Map<string, number>();
  let inDeco: boolean | undefined;
  let stopDepth: number | undefined;
  let pressureWithoutCylinder = false;
  let extraCells = false;
  const none = new Map<string, number>();
  let current = none;
  for (const node of allUnder(computer, "sample")) {
    let changed = false;
    for (const [attribute, column] of ppo2Attributes) {
      const value = valueOf(node, attribute);
      if (value === undefined) continue;
      const reading = bar(value);
      if (reading !== undefined && reading >= 0 && reading <= 10) carried.set(column, reading);
      else carried.delete(column);
      changed = true;
    }
    // Samples share one copy of the carried values until they change.
    if (changed) current = carried.size > 0 ? new Map(carried) : none;
    const deco = number(valueOf(node, "in_deco"));
    if (deco === 1 || deco === 0) inDeco = deco === 1;
    const stop = metres(valueOf(node, "stopdepth"));
    if (stop !== undefined) stopDepth = stop;
    if (node.attributes.sensor4 !== undefined || node.attributes.sensor5 !== undefined || node.attributes.sensor6 !== undefined) extraCells = true;

    const pressures = new Map<string, number>();
    for (const key in node.attributes) {
      const value = node.attributes[key]!;
      const match = pressureKey.exec(key);
      if (!match) continue;
      const index = match[1] ? Number(match[1]) : 0;
      if (cylinderCount === 0) pressureWithoutCylinder = true;
      const reading = bar(value);
      if (index < cylinderCount && reading !== undefined) pressures.set(`cylinder-${index + 1}`, reading);
    }
    const time = seconds(first(node, ["time", "divetime"]), "minutes");
    const depth = metres(first(node, ["depth", "depthm"]));
    if (time === undefined || depth === undefined) continue;
    const temperature = celsius(first(node, ["temp", "temperature"]));
    if (temperature !== undefined) temperatures.push(temperature);
    const sample: XmlSample = { time, depth, ppo2: current, pressures };
    if (temperature !== undefined) sample.temperature = temperature;
    if (inDeco === false) sample.decoStopDepth = 0;
    else if (inDeco === true && stopDepth !== undefined) sample.decoStopDepth = stopDepth;
    samples.push(sample);
  }
  const warnings: string[] = [];
  if (pressureWithoutCylinder) warnings.push("Pressure samples were omitted because the source did not define a cylinder.");
  if (extraCells) warnings.push("Only the first three oxygen cells are supported; additional cells were omitted.");
  return { samples, temperatures, warnings };
}

function readEvents(computer: XmlNode, cylinderIds: ReadonlySet<string>): ProfileEvent[] {
  const events: ProfileEvent[] = [];
  for (const node of allUnder(computer, "event")) {
    const atSeconds = seconds(first(node, ["time", "divetime"]), "minutes");
    if (atSeconds === undefined) continue;
    const type = eventType(first(node, ["name", "type"]));
    const index = number(first(node, ["cylinder", "cylinderindex", "gasindex"]));
    const named = index === undefined ? undefined : `cylinder-${Math.round(index) + 1}`;
    // An index naming no cylinder of the dive is left off; a gas change without its cylinder says nothing.
    const cylinderId = named !== undefined && cylinderIds.has(named) ? named : undefined;
    if (type === "gas-change" && cylinderId === undefined) continue;
    const event: ProfileEvent = { atSeconds, type };
    if (cylinderId !== undefined) event.cylinderId = cylinderId;
    const value = type === "gas-change" || type === "mode-change" ? undefined : number(valueOf(node, "value"));
    if (value !== undefined) event.value = value;
    events.push(event);
  }
  return events;
}

export function readSubsurfaceDive(dive: XmlNode, entry: number, context: ReadContext): FileDive | null {
  const computer = firstUnder(dive, "divecomputer") ?? dive;
  const depthElement = firstUnder(computer, "depth");
  const temperatureElement = firstUnder(computer, "temperature");
  const warnings: string[] = [];

  const date = text(valueOf(dive, "date"));
  const clock = text(valueOf(dive, "time"));
  const start = startTime(date !== undefined && clock !== undefined ? `${date}T${clock}` : valueOf(dive, "datetime"));
  if (!start) return null;
  if (!start.offsetKnown) warnings.push(assumedUtcWarning);

  const cylinderNodes = allUnder(dive, "cylinder");
  const cylinders = cylinderNodes.map(readCylinder);
  const explicitGasCylinderIds = cylinders
    .filter((_, index) => gasKeys.some((key) => text(valueOf(cylinderNodes[index]!, key)) !== undefined))
    .map((cylinder) => cylinder.id);
  const cylinderIds = new Set(cylinders.map((cylinder) => cylinder.id));

  const read = readSamples(computer, cylinders.length);
  warnings.push(...read.warnings);
  const checked = buildProfile(mergeSamples(read.samples), readEvents(computer, cylinderIds), cylinderIds);
  if (!checked) warnings.push("No usable sample profile was present in this dive.");

  const durationSeconds = seconds(valueOf(dive, "duration"), "minutes") ?? checked?.summary.durationSeconds;
  const maxDepthM = metres(first(dive, ["maxdepth", "greatestdepth"]) ?? (depthElement && valueOf(depthElement, "max")))
    ?? checked?.summary.maxDepthM;
  if (!durationSeconds || maxDepthM === undefined) return null;
  const meanDepthM = metres(first(dive, ["meandepth", "avgdepth"]) ?? (depthElement && valueOf(depthElement, "mean")))
    ?? checked?.summary.meanDepthM;

  const siteName = text(valueOf(dive, "location")) ?? (() => {
    const location = firstUnder(dive, "location");
    return location && firstText(valueOf(location, "name"), location);
  })();
  const numberText = firstText(valueOf(dive, "number"), valueOf(dive, "divenumber"));
  const logbookNumber = number(valueOf(dive, "number"));
  const water = celsius(first(temperatureElement, ["water"]) ?? valueOf(dive, "watertemperature"));
  const device = [text(valueOf(computer, "vendor")), text(valueOf(computer, "model"))].filter(Boolean).join(" ");
  const note = firstText(valueOf(dive, "notes"), valueOf(dive, "note"));

  const sidecar = buildSidecar({
    title: siteName ?? `Dive ${numberText ?? entry + 1}`,
    number: logbookNumber,
    startedAt: start.startedAt,
    durationSeconds,
    mode: diveMode(first(dive, ["mode"]) ?? first(computer, ["mode"])),
    maxDepthM,
    meanDepthM,
    temperatures: water === undefined ? read.temperatures : [...read.temperatures, water],
    siteName,
    cylinders,
    sourceFormat: "subsurface-xml",
    exporter: context.exporter,
    device: device || undefined,
    fileSha256: context.fileSha256,
    importedAt: context.importedAt,
    warnings,
  });
  const result: FileDive = {
    sourceIndex: entry,
    sourceStartedAtLocal: start.local,
    sourceTimestampOffsetKnown: start.offsetKnown,
    explicitGasCylinderIds,
    profile: checked?.profile ?? null,
    sidecar,
  };
  if (logbookNumber !== undefined && Math.round(logbookNumber) > 0) result.logbookNumber = Math.round(logbookNumber);
  if (note !== undefined) result.note = note;
  return result;
}
