// The Garmin FIT reader: decodes an activity file and turns its one dive into a dive document and profile.
// The decoder checks the header and file CRCs and stops at damaged data; any failure, its own or one of the
// rules below, ends the import with one sentence and nothing partly imported.

import FitParser from "fit-file-parser";
import {
  checkProfile, checkSidecar, type CheckedProfile, type Cylinder, type DiveDocument, type DiveMode, type ProfileEvent,
} from "../library/model";
import { utcText } from "./xmlValues";

export const fitFailurePrefix = "The Garmin FIT file is incomplete, damaged, or unsupported: ";
export const fitMessages = {
  notOne: "The Garmin FIT file must contain exactly one dive activity.",
  notDive: "The selected Garmin FIT activity is not a dive.",
  noStart: "The Garmin FIT activity has no usable dive start time.",
  insufficient: "The Garmin FIT activity has insufficient valid dive data.",
};

/** One dive as the file import's record rule takes it. */
export interface FitDive {
  sidecar: DiveDocument;
  profile: CheckedProfile["profile"] | null;
  sourceTimestampOffsetKnown: true;
  sourceIndex: 0;
}

type Fields = Record<string, unknown>;

interface Decoded {
  sessions?: Fields[];
  records?: Fields[];
  events?: Fields[];
  dive_gases?: Fields[];
  device_infos?: Fields[];
  file_ids?: Fields[];
  /** Every message by its name; a message without a list of its own (dive_summary) is only here. */
  messages?: Record<string, Fields[]>;
}

const models: Record<number, string> = {
  2859: "Descent Mk1", 3258: "Descent Mk2", 3702: "Descent Mk2", 3542: "Descent Mk2S", 3930: "Descent Mk2S",
  4005: "Descent G1", 4132: "Descent G1", 4222: "Descent Mk3", 4223: "Descent Mk3i", 4588: "Descent G2",
};

// The FIT profile's dive alerts, by number: the decoder gives an alert event its raw number.
const diveAlerts = [
  "ndl_reached", "gas_switch_prompted", "near_surface", "approaching_ndl", "po2_warn", "po2_crit_high", "po2_crit_low",
  "time_alert", "depth_alert", "deco_ceiling_broken", "deco_complete", "safety_stop_broken", "safety_stop_complete",
  "cns_warning", "cns_critical", "otu_warning", "otu_critical", "ascent_critical", "alert_dismissed_by_key",
  "alert_dismissed_by_timeout", "battery_low", "battery_critical", "safety_stop_started", "approaching_first_deco_stop",
  "setpoint_switch_auto_low", "setpoint_switch_auto_high", "setpoint_switch_manual_low", "setpoint_switch_manual_high",
  "auto_setpoint_switch_ignored", "switched_to_open_circuit", "switched_to_closed_circuit", "", "tank_battery_low",
  "po2_ccr_dil_low", "deco_stop_cleared", "apnea_neutral_buoyancy", "apnea_target_depth", "apnea_surface",
  "apnea_high_speed", "apnea_low_speed",
];

const maxSeconds = 31_536_000;

/** A finite number within the bounds, else undefined. */
function within(value: unknown, min: number, max: number): number | undefined {
  return typeof value === "number" && Number.isFinite(value) && value >= min && value <= max ? value : undefined;
}

function instant(value: unknown): number | undefined {
  const ms = value instanceof Date ? value.getTime() : undefined;
  return ms !== undefined && Number.isFinite(ms) ? ms : undefined;
}

const lower = (value: unknown): string | undefined => (typeof value === "string" ? value.toLowerCase() : undefined);

/** Seconds from the start, to a tenth. */
const elapsed = (ms: number, start: number): number => Math.round((ms - start) / 100) / 10;

function decode(bytes: Uint8Array): Decoded {
  const parser = new FitParser({ force: false, mode: "list", lengthUnit: "m", temperatureUnit: "celsius", pressureUnit: "bar" });
  let decoded: Decoded | undefined;
  let failure: unknown;
  parser.parse(bytes as unknown as ArrayBuffer, (error: unknown, data: unknown) => {
    if (error) failure = error;
    else decoded = data as Decoded;
  });
  if (failure !== undefined) throw typeof failure === "string" ? new Error(failure) : failure;
  if (!decoded) throw new Error("The decoder gave no result.");
  return decoded;
}

function isValidGas(gas: Fields): boolean {
  const o2 = within(gas.oxygen_content, 0, 100);
  const he = within(gas.helium_content, 0, 100);
  return o2 !== undefined && he !== undefined && o2 + he <= 100;
}

function isDive(session: Fields | undefined, summary: Fields | undefined, gases: readonly Fields[]): boolean {
  const sport = lower(session?.sport);
  const subSport = lower(session?.sub_sport) ?? "";
  const subSportDives = subSport.includes("diving") || subSport.includes("apnea");
  if (sport !== undefined && sport !== "diving" && !subSportDives) return false;
  if (sport === "diving" || subSportDives) return true;
  if (summary && (instant(summary.timestamp) !== undefined || within(summary.avg_depth, 0, 10_000) !== undefined ||
      within(summary.max_depth, 0, 10_000) !== undefined || within(summary.bottom_time, 1, maxSeconds) !== undefined ||
      within(summary.dive_number, 1, 1_000_000) !== undefined)) return true;
  return gases.some(isValidGas);
}

interface FitSample {
  at: number;
  depth: number;
  temperature?: number;
}

function samplesOf(records: readonly Fields[], start: number): FitSample[] {
  const byTime = new Map<number, FitSample>();
  for (const record of records) {
    const ms = instant(record.timestamp);
    const depth = within(record.depth, 0, 10_000);
    if (ms === undefined || depth === undefined) continue;
    const at = elapsed(ms, start);
    if (at < 0 || at > maxSeconds) continue;
    const sample: FitSample = { at, depth };
    const temperature = within(record.temperature, -5, 50);
    if (temperature !== undefined) sample.temperature = temperature;
    // Of two samples at one time the later replaces the earlier.
    byTime.delete(at);
    byTime.set(at, sample);
  }
  const samples = [...byTime.values()].sort((a, b) => a.at - b.at);
  // One record is no profile, surface row or not: its single reading would stand in for the whole dive's
  // duration and depths, which the session and dive summary then give.
  if (samples.length < 2) return [];
  if (samples[0]!.at > 0) samples.unshift({ ...samples[0]!, at: 0, depth: 0 });
  return samples;
}

function alertText(event: Fields): string | undefined {
  if (typeof event.dive_alert === "string") return event.dive_alert;
  if (typeof event.dive_alert === "number") return diveAlerts[event.dive_alert] || String(event.dive_alert);
  if (event.event === "dive_alert" && typeof event.data === "number") return diveAlerts[event.data] || String(event.data);
  return undefined;
}

function eventsOf(events: readonly Fields[], start: number, last: number, gasIds: readonly string[]): ProfileEvent[] {
  const found: ProfileEvent[] = [];
  for (const event of events) {
    const ms = instant(event.timestamp);
    if (ms === undefined) continue;
    const atSeconds = elapsed(ms, start);
    if (atSeconds < 0 || atSeconds > last) continue;
    if (event.event === "dive_gas_switched") {
      const position = typeof event.data === "number" && Number.isFinite(event.data) ? event.data : -1;
      // The gas at that position among the kept gases, else the one before it, else no event.
      const cylinderId = gasIds[position] ?? gasIds[position - 1];
      if (cylinderId !== undefined) found.push({ atSeconds, type: "gas-change", cylinderId });
      continue;
    }
    const alert = alertText(event)?.toLowerCase();
    if (alert === undefined) continue;
    found.push({ atSeconds, type: alert.includes("deco") || alert.includes("ndl") || alert.includes("stop") ? "deco" : "alarm" });
  }
  return found.map((event, index) => ({ event, index }))
    .sort((a, b) => a.event.atSeconds - b.event.atSeconds || a.index - b.index).map(({ event }) => event);
}

function modeOf(subSport: unknown): DiveMode {
  const mode = typeof subSport === "string" ? subSport : "";
  if (mode === "ccr_diving") return "ccr";
  if (mode === "apnea_diving" || mode === "apnea_hunting") return "freedive";
  if (mode === "gauge_diving") return "gauge";
  return "open-circuit";
}

function modelOf(fileIds: readonly Fields[], devices: readonly Fields[]): string {
  // The decoder names device index 0 "creator".
  const device = devices.find((info) => info.device_index === 0 || info.device_index === "creator") ?? devices[0];
  const fileId = fileIds[0];
  const named = [fileId?.product_name, device?.product_name].find((name) => typeof name === "string" && name.trim() !== "");
  if (typeof named === "string") return named.trim();
  const product = [fileId?.product, device?.product].find((value) => typeof value === "number");
  return (typeof product === "number" ? models[product] : undefined) ?? "Descent";
}

function waterTemperature(summary: CheckedProfile["summary"] | undefined, session: Fields | undefined): { min: number; max: number } | undefined {
  const min = summary?.minTemperatureC ?? within(session?.min_temperature, -5, 50);
  const max = summary?.maxTemperatureC ?? within(session?.max_temperature, -5, 50);
  const average = within(session?.avg_temperature, -5, 50);
  if (min !== undefined && max !== undefined) return { min: Math.min(min, max), max: Math.max(min, max) };
  if (min !== undefined && average === min) return { min, max: min };
  if (max !== undefined && average === max) return { min: max, max };
  return undefined;
}

const titleDate = new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "short", year: "numeric", timeZone: "UTC" });

function readDive(decoded: Decoded, context: { fileSha256: string; importedAt: string }): FitDive {
  const sessions = decoded.sessions ?? [];
  const summaries = decoded.messages?.dive_summary ?? [];
  if (sessions.length > 1 || summaries.length > 1) throw new Error(fitMessages.notOne);
  const session = sessions[0];
  const summary = summaries[0];
  const gases = decoded.dive_gases ?? [];
  if (!isDive(session, summary, gases)) throw new Error(fitMessages.notDive);

  const records = decoded.records ?? [];
  const start = instant(session?.start_time) ?? instant(records[0]?.timestamp) ?? instant(summary?.timestamp);
  if (start === undefined) throw new Error(fitMessages.noStart);

  const cylinders: Cylinder[] = [];
  gases.forEach((gas, position) => {
    if (!isValidGas(gas)) return;
    cylinders.push({ id: `gas-${position + 1}`, gas: { o2Fraction: (gas.oxygen_content as number) / 100, heFraction: (gas.helium_content as number) / 100 } });
  });
  const gasIds = cylinders.map((cylinder) => cylinder.id);

  const samples = samplesOf(records, start);
  let checked: CheckedProfile | undefined;
  if (samples.length >= 2) {
    const hasTemperature = samples.some((sample) => sample.temperature !== undefined);
    checked = checkProfile({
      schemaVersion: 1,
      columns: ["elapsedSeconds", "depthM", ...(hasTemperature ? ["temperatureC"] : [])],
      samples: samples.map((sample) => [sample.at, sample.depth, ...(hasTemperature ? [sample.temperature ?? null] : [])]),
      events: eventsOf(decoded.events ?? [], start, samples[samples.length - 1]!.at, gasIds),
    }, new Set(gasIds));
  }

  const duration = within(checked?.summary.durationSeconds, 1, maxSeconds) ?? within(session?.total_elapsed_time, 1, maxSeconds) ??
    within(session?.total_timer_time, 1, maxSeconds) ?? within(summary?.bottom_time, 1, maxSeconds);
  const maxDepthM = checked?.summary.maxDepthM ?? within(summary?.max_depth, 0, 10_000) ?? within(session?.max_depth, 0, 10_000);
  if (duration === undefined || maxDepthM === undefined || !(maxDepthM > 0)) throw new Error(fitMessages.insufficient);
  const meanDepthM = within(checked?.summary.meanDepthM, 0, maxDepthM) ?? within(summary?.avg_depth, 0, maxDepthM) ??
    within(session?.avg_depth, 0, maxDepthM);

  const numbered = typeof summary?.dive_number === "number" ? summary.dive_number : session?.dive_number;
  const diveNumber = within(numbered, 1, 1_000_000);
  const model = modelOf(decoded.file_ids ?? [], decoded.device_infos ?? []);
  const lat = within(session?.start_position_lat, -90, 90);
  const lng = within(session?.start_position_long, -180, 180);

  const sidecar = checkSidecar({
    schemaVersion: 1,
    title: `Garmin dive — ${titleDate.format(new Date(start))}`,
    dive: {
      number: diveNumber === undefined ? undefined : Math.trunc(diveNumber),
      startedAt: utcText(start),
      durationSeconds: Math.round(duration),
      mode: modeOf(session?.sub_sport),
      maxDepthM,
      meanDepthM,
      waterTemperatureC: waterTemperature(checked?.summary, session),
    },
    site: lat !== undefined && lng !== undefined
      ? { name: "Dive site", position: { lat, lng }, positionSource: "dive-file", sharePosition: false }
      : undefined,
    cylinders,
    gear: [{ kind: "dive-computer", maker: "Garmin", model }],
    profiles: [],
    provenance: {
      sourceFormat: "garmin-fit", exporter: { name: "Garmin FIT" }, loggedFrom: `Garmin ${model}`,
      fileSha256: context.fileSha256, importedAt: context.importedAt,
    },
  }, "stored");
  return { sidecar, profile: checked?.profile ?? null, sourceTimestampOffsetKnown: true, sourceIndex: 0 };
}

/** The one dive of a Garmin FIT activity file; throws one sentence saying why there is none. */
export function parseGarminFit(bytes: Uint8Array, context: { fileSha256: string; importedAt: string }): { dives: FitDive[]; warnings: string[] } {
  try {
    return { dives: [readDive(decode(bytes), context)], warnings: [] };
  } catch (error) {
    // The reader's own failures are plain errors; the record checks' and the decoder's keep their kind.
    const kind = error instanceof Error ? error.name || "Error" : "Error";
    const message = error instanceof Error ? error.message : String(error);
    throw new Error(`${fitFailurePrefix}${kind}: ${message}`);
  }
}
