import { sha256 } from "js-sha256";
import { describe, expect, it } from "vitest";
import { validateRecord } from "../library/model";
import { importFile } from "./fileImport";
import { fitFailurePrefix, fitMessages, parseGarminFit } from "./garminFit";
import type { ImportAnswer, ImportResult } from "./importAnswer";
import { maxFitBytes } from "./importFileCheck";
import { fitCrc, type FitMessage, fitValues as fit, writeFit } from "./testing/fitWriter";

const now = new Date("2025-02-03T04:05:06.789Z");
const start = new Date("2025-01-05T10:00:00Z");
const at = (seconds: number) => new Date(start.getTime() + seconds * 1000);
const context = { fileSha256: "f".repeat(64), importedAt: now.toISOString() };

function result(answer: ImportAnswer): ImportResult {
  if ("error" in answer) throw new Error(`unexpected error: ${answer.error}`);
  return answer.result;
}

type Values<Name extends FitMessage["message"]> = Extract<FitMessage, { message: Name }>["values"];

interface Dive {
  fileId?: Values<"file_id">;
  devices?: Values<"device_info">[];
  sessions?: Values<"session">[];
  summaries?: Values<"dive_summary">[];
  gases?: Values<"dive_gas">[];
  /** Seconds after the start, depth in metres and temperature. */
  records?: [number, number, number?][];
  events?: Values<"event">[];
}

const session: Values<"session"> = {
  timestamp: at(60), start_time: start, sport: fit.sport.diving, sub_sport: fit.subSport.multi_gas_diving,
  total_elapsed_time: 75, max_depth: 21, avg_depth: 11,
};

/** A dive computer's activity file: a Descent Mk3i without its name, records a second apart from 3 s. */
const diveFile = (dive: Dive = {}): Uint8Array => writeFit([
  { message: "file_id", values: dive.fileId ?? { type: fit.file.activity, manufacturer: fit.manufacturer.garmin, product: 4223, time_created: start } },
  ...(dive.devices ?? [{ device_index: 0, manufacturer: fit.manufacturer.garmin, product: 4223 }]).map((values): FitMessage => ({ message: "device_info", values })),
  ...(dive.gases ?? [{ oxygen_content: 21, helium_content: 0 }, { oxygen_content: 50, helium_content: 0 }]).map((values): FitMessage => ({ message: "dive_gas", values })),
  ...(dive.records ?? [[3, 1], [4, 5, 24], [5, 12], [6, 20, 22], [7, 8], [8, 0]]).map(([seconds, depth, temperature]): FitMessage => ({
    message: "record", values: { timestamp: at(seconds), depth, temperature },
  })),
  ...(dive.events ?? []).map((values): FitMessage => ({ message: "event", values })),
  ...(dive.sessions ?? [session]).map((values): FitMessage => ({ message: "session", values })),
  ...(dive.summaries ?? [{ timestamp: at(60), reference_mesg: fit.mesgNum.session, reference_index: 0, dive_number: 41 }])
    .map((values): FitMessage => ({ message: "dive_summary", values })),
]);

const read = (dive: Dive = {}) => parseGarminFit(diveFile(dive), context).dives[0]!;
const failure = (dive: Dive) => {
  try {
    read(dive);
  } catch (error) {
    return (error as Error).message;
  }
  return "no failure";
};

const alert = (seconds: number, data: number): Values<"event"> => ({ timestamp: at(seconds), event: fit.event.dive_alert, event_type: fit.eventType.marker, data });
const gasSwitch = (seconds: number, data?: number): Values<"event"> => ({ timestamp: at(seconds), event: fit.event.dive_gas_switched, event_type: fit.eventType.marker, data });

describe("a Garmin FIT dive", () => {
  it("becomes one record named by the file's digest, the same on every import", async () => {
    const bytes = diveFile({ events: [gasSwitch(5, 2), alert(6, 0)] });
    const digest = sha256(bytes);
    const answer = result(await importFile(bytes, "dive.fit", now));
    expect(answer).toMatchObject({ skipped: 0, warnings: [], inventory: { gear: [], critters: [], sightings: [] } });
    const [record] = answer.records;
    validateRecord(record);
    expect(record).toMatchObject({ id: `${digest.slice(0, 20)}-0`, importKey: `${digest}:0`, sourceFileName: "dive.fit", sourceTimestampOffsetKnown: true });
    expect(record!.sourceStartedAtLocal).toBeUndefined();
    expect(record!.sidecar).toMatchObject({
      title: "Garmin dive — 5 Jan 2025",
      dive: { number: 41, startedAt: "2025-01-05T10:00:00Z", durationSeconds: 8, mode: "open-circuit", maxDepthM: 20, waterTemperatureC: { min: 22, max: 24 } },
      cylinders: [{ id: "gas-1", gas: { o2Fraction: 0.21, heFraction: 0 } }, { id: "gas-2", gas: { o2Fraction: 0.5, heFraction: 0 } }],
      gear: [{ kind: "dive-computer", maker: "Garmin", model: "Descent Mk3i" }],
      provenance: { sourceFormat: "garmin-fit", exporter: { name: "Garmin FIT" }, loggedFrom: "Garmin Descent Mk3i", fileSha256: digest, importedAt: now.toISOString() },
    });
    expect(record!.sidecar.site).toBeUndefined();
    // The first record comes 3 s after the start: a row at 0 s and the surface goes before it.
    expect(record!.profile).toEqual({
      schemaVersion: 1, columns: ["elapsedSeconds", "depthM", "temperatureC"],
      samples: [[0, 0, null], [3, 1, null], [4, 5, 24], [5, 12, null], [6, 20, 22], [7, 8, null], [8, 0, null]],
      events: [{ atSeconds: 5, type: "gas-change", cylinderId: "gas-2" }, { atSeconds: 6, type: "deco" }],
    });
    const again = result(await importFile(bytes, "dive.fit", new Date()));
    expect(again.records[0]!.importKey).toBe(`${digest}:0`);
  });

  it("reads alerts as deco or alarm, and keeps only events within the profile", () => {
    const events = [
      alert(4, 3), alert(4, 9), alert(5, 22), alert(5, 4), alert(6, 17), alert(6, 200), alert(9, 0), alert(-1, 0),
      { timestamp: at(7), event: fit.event.timer, event_type: fit.eventType.start },
    ];
    expect(read({ events }).profile!.events).toEqual([
      { atSeconds: 4, type: "deco" }, { atSeconds: 4, type: "deco" }, { atSeconds: 5, type: "deco" }, { atSeconds: 5, type: "alarm" },
      { atSeconds: 6, type: "alarm" }, { atSeconds: 6, type: "alarm" },
    ]);
  });

  const airAnd = (...gases: Values<"dive_gas">[]) => [{ oxygen_content: 21, helium_content: 0 }, ...gases];
  it.each([
    ["data 2 with two kept gases", airAnd({ oxygen_content: 50, helium_content: 0 }), 2, "gas-2"],
    ["data 1", airAnd({ oxygen_content: 50, helium_content: 0 }), 1, "gas-2"],
    ["data 0", airAnd({ oxygen_content: 50, helium_content: 0 }), 0, "gas-1"],
    ["data 3 with two kept gases", airAnd({ oxygen_content: 50, helium_content: 0 }), 3, undefined],
    ["no data", airAnd(), undefined, undefined],
    ["a dropped gas before", [{ oxygen_content: 80, helium_content: 30 }, ...airAnd({ oxygen_content: 50, helium_content: 0 })], 1, "gas-3"],
    ["no kept gas", [{ oxygen_content: 101, helium_content: 0 }], 0, undefined],
  ])("a gas switch with %s", (_, gases, data, cylinderId) => {
    const dive = read({ gases, events: [gasSwitch(5, data)] });
    expect(dive.profile!.events).toEqual(cylinderId ? [{ atSeconds: 5, type: "gas-change", cylinderId }] : []);
  });

  it("starts at the first record without a session start, and of two records at one time keeps the later", () => {
    const dive = read({ records: [[2, 1], [2, 2], [4, 10], [5, 0]], sessions: [{ ...session, start_time: undefined }], events: [] });
    expect(dive.sidecar.dive.startedAt).toBe("2025-01-05T10:00:02Z");
    expect(dive.profile!.samples).toEqual([[0, 2], [2, 10], [3, 0]]);
  });

  it("with only one record has no profile and takes its summary from the session and dive summary", () => {
    const dive = read({ records: [[3, 4]], summaries: [{ timestamp: at(60), max_depth: 18.5, avg_depth: 30, bottom_time: 40 }] });
    expect(dive.profile).toBeNull();
    expect(dive.sidecar.dive).toMatchObject({ durationSeconds: 75, maxDepthM: 18.5, meanDepthM: 11 });
    const bare = read({ records: [], sessions: [{ start_time: start, sport: fit.sport.diving }], summaries: [{ bottom_time: 40.4, max_depth: 9 }] });
    expect(bare.sidecar.dive).toMatchObject({ durationSeconds: 40, maxDepthM: 9 });
    expect(bare.sidecar.dive.meanDepthM).toBeUndefined();
  });

  it.each([
    ["ccr_diving", "ccr"], ["apnea_diving", "freedive"], ["apnea_hunting", "freedive"], ["gauge_diving", "gauge"],
    ["single_gas_diving", "open-circuit"],
  ] as const)("reads the sub-sport %s as %s", (subSport, mode) => {
    expect(read({ sessions: [{ ...session, sub_sport: fit.subSport[subSport] }] }).sidecar.dive.mode).toBe(mode);
  });

  it.each([
    ["no sport, but a valid gas", { sessions: [{ start_time: start, max_depth: 9, total_elapsed_time: 60 }], summaries: [] }],
    ["no sport, but a dive summary with a number", { sessions: [{ start_time: start }], summaries: [{ dive_number: 3 }], gases: [] }],
    ["another sport with an apnea sub-sport", { sessions: [{ ...session, sport: fit.sport.running, sub_sport: fit.subSport.apnea_hunting }] }],
  ] as [string, Dive][])("reads an activity with %s as a dive", (_, dive) => {
    expect(read(dive).sidecar.dive.maxDepthM).toBeGreaterThan(0);
  });

  it.each([
    ["the file id's product name", { fileId: { product: 3258, product_name: "Descent X" } }, "Descent X"],
    ["the main device's product name", { fileId: { product: 3258 }, devices: [{ device_index: 1, product_name: "Sensor" }, { device_index: 0, product_name: "Descent Y" }] }, "Descent Y"],
    ["the first device's product name", { fileId: {}, devices: [{ device_index: 2, product_name: "Descent Z" }] }, "Descent Z"],
    ["the file id's product", { fileId: { product: 4588 }, devices: [{ device_index: 0, product: 2859 }] }, "Descent G2"],
    ["the device's product", { fileId: {}, devices: [{ device_index: 0, product: 3930 }] }, "Descent Mk2S"],
    ["an unknown product", { fileId: { product: 9999 } }, "Descent"],
  ] as [string, Dive, string][])("names the model from %s", (_, dive, model) => {
    const { sidecar } = read(dive);
    expect(sidecar.gear).toEqual([{ kind: "dive-computer", maker: "Garmin", model }]);
    expect(sidecar.provenance!.loggedFrom).toBe(`Garmin ${model}`);
  });

  it.each([
    ["the summary's number", [{ dive_number: 7 }], { dive_number: 8 }, 7],
    ["the session's number", [{ timestamp: at(60) }], { dive_number: 8 }, 8],
    ["no number of 0", [{ dive_number: 0 }], { dive_number: 8 }, undefined],
  ] as [string, Values<"dive_summary">[], Values<"session">, number | undefined][])("keeps %s", (_, summaries, extra, number) => {
    expect(read({ summaries, sessions: [{ ...session, ...extra }] }).sidecar.dive.number).toBe(number);
  });

  const oneRecord: Dive["records"] = [[3, 4]];
  it.each([
    ["a minimum and maximum", { min_temperature: 26, max_temperature: 24 }, { min: 24, max: 26 }],
    ["a minimum equal to the average", { min_temperature: 25, avg_temperature: 25 }, { min: 25, max: 25 }],
    ["a maximum equal to the average", { max_temperature: 27, avg_temperature: 27 }, { min: 27, max: 27 }],
    ["a minimum alone", { min_temperature: 25, avg_temperature: 26 }, undefined],
    ["a maximum out of range", { min_temperature: 25, max_temperature: 60 }, undefined],
  ] as [string, Values<"session">, object | undefined][])("reads the water temperature from %s", (_, temperatures, expected) => {
    expect(read({ records: oneRecord, sessions: [{ ...session, ...temperatures }] }).sidecar.dive.waterTemperatureC).toEqual(expected);
  });

  it("places the dive at the session's start position when it has a valid one", () => {
    const site = read({ sessions: [{ ...session, start_position_lat: 27.25, start_position_long: 33.85 }] }).sidecar.site!;
    expect(site).toMatchObject({ name: "Dive site", positionSource: "dive-file", sharePosition: false });
    expect(site.position!.lat).toBeCloseTo(27.25, 6);
    expect(site.position!.lng).toBeCloseTo(33.85, 6);
    expect(read({ sessions: [{ ...session, start_position_lat: 27.25 }] }).sidecar.site).toBeUndefined();
  });
});

describe("FIT files refused with one sentence", () => {
  const valid = diveFile();
  const badFileCrc = valid.slice();
  badFileCrc[badFileCrc.length - 1]! ^= 0xff;
  const badHeaderCrc = valid.slice();
  badHeaderCrc[12]! ^= 0xff;

  it("checks the writer's CRCs as the decoder does", () => {
    expect(fitCrc(valid)).toBe(0);
    expect(fitCrc(valid, 0, 14)).toBe(0);
  });

  it.each([
    ["a running activity", diveFile({ sessions: [{ ...session, sport: fit.sport.running, sub_sport: fit.subSport.generic }] }), `Error: ${fitMessages.notDive}`],
    ["nothing that makes it a dive", diveFile({ sessions: [{ start_time: start }], summaries: [], gases: [] }), `Error: ${fitMessages.notDive}`],
    ["two sessions", diveFile({ sessions: [session, session] }), `Error: ${fitMessages.notOne}`],
    ["two dive summaries", diveFile({ summaries: [{ dive_number: 1 }, { dive_number: 2 }] }), `Error: ${fitMessages.notOne}`],
    ["no start", diveFile({ records: [], sessions: [{ sport: fit.sport.diving }], summaries: [] }), `Error: ${fitMessages.noStart}`],
    ["no depth", diveFile({ records: [[3, 0], [4, 0]], sessions: [{ start_time: start, sport: fit.sport.diving, max_depth: 10 }] }), `Error: ${fitMessages.insufficient}`],
    ["no duration", diveFile({ records: [], sessions: [{ start_time: start, sport: fit.sport.diving, max_depth: 10 }], summaries: [] }), `Error: ${fitMessages.insufficient}`],
    ["a cut file", valid.slice(0, valid.length - 30), "Error: File data exceeds input length"],
    ["a bad file CRC", badFileCrc, "Error: File CRC mismatch"],
    ["a bad header CRC", badHeaderCrc, "Error: Header CRC mismatch"],
    ["no FIT file", new TextEncoder().encode("<uddf/> and some more bytes"), "Error: Incorrect header size"],
  ])("%s", async (_, bytes, text) => {
    expect(await importFile(bytes, "watch.fit", now)).toEqual({ error: `${fitFailurePrefix}${text}` });
  });

  it("refuses a FIT file over 32 MiB by its size", async () => {
    expect(await importFile(new Uint8Array(maxFitBytes + 1), "watch.FIT", now)).toEqual({ error: "Choose a Garmin FIT file up to 32 MB." });
  });

  it("names a failure of the record checks by its kind", () => {
    const events = Array.from({ length: 10_001 }, (_, k) => alert(3 + (k % 5), 4));
    expect(failure({ events })).toMatch(new RegExp(`^${fitFailurePrefix}DiveValidationError: \\$\\.events: `));
  });
});
