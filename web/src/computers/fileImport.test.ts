import { sha256 } from "js-sha256";
import { beforeAll, describe, expect, it } from "vitest";
import { validateRecord } from "../library/model";
import {
  declarationMessage, importFile, noDivesMessage, pieceBytes, unknownFormatMessage,
} from "./fileImport";
import type { ImportAnswer, ImportResult } from "./importAnswer";
import twoDives from "./fixtures/two.xml?raw";
import { maxXmlBytes } from "./importFileCheck";

const now = new Date("2025-01-02T03:04:05.678Z");
const encode = (text: string) => new TextEncoder().encode(text);
const run = (text: string, name = "log.xml") => importFile(encode(text), name, now);

function result(answer: ImportAnswer): ImportResult {
  if ("error" in answer) throw new Error(`unexpected error: ${answer.error}`);
  return answer.result;
}

/** A Subsurface file around the given dive elements. */
const divelog = (...dives: string[]) =>
  `<?xml version="1.0"?>\n<divelog program='subsurface' version='3'>\n<dives>\n${dives.join("\n")}\n</dives>\n</divelog>\n`;

/** One dive with the given attributes and the content of its dive computer. */
const dive = (attributes: string, computer: string, outside = "") =>
  `<dive date='2024-06-01' time='09:00:00' duration='10:00 min' ${attributes}>${outside}<divecomputer model='Alpha'>${computer}</divecomputer></dive>`;

const profileSamples = "<sample time='0:00 min' depth='0 m' /><sample time='5:00 min' depth='10 m' /><sample time='10:00 min' depth='0 m' />";

describe("a two-dive Subsurface file", () => {
  // The fixture is ASCII, so its text encodes back to the file's bytes.
  const bytes = encode(twoDives);
  const digest = sha256(bytes);
  let answer: ImportResult;
  beforeAll(async () => {
    answer = result(await importFile(bytes, "two.xml", now));
  });

  it("names each dive by the file's digest and its entry", async () => {
    expect(answer.records.map((record) => [record.id, record.importKey])).toEqual([
      [`${digest.slice(0, 20)}-0`, `${digest}:0`], [`${digest.slice(0, 20)}-1`, `${digest}:1`],
    ]);
    expect(answer.records.map((record) => record.recordings?.[0]?.id)).toEqual([`file-${digest.slice(0, 20)}-0`, `file-${digest.slice(0, 20)}-1`]);
    expect(answer.records.every((record) => record.sidecar.provenance?.fileSha256 === digest)).toBe(true);
    expect(result(await importFile(bytes, "two.xml", new Date())).records.map((r) => r.importKey))
      .toEqual(answer.records.map((r) => r.importKey));
  });

  it("reads a start without a zone as UTC and says so", async () => {
    const [first] = answer.records;
    expect(first).toMatchObject({
      sourceStartedAtLocal: "2024-06-01T09:15:00", sourceTimestampOffsetKnown: false, importedAt: "2025-01-02T03:04:05.678Z",
      importedLogbookNumber: 7, note: "Calm & clear", explicitGasCylinderIds: ["cylinder-1"],
    });
    expect(first!.sidecar.dive.startedAt).toBe("2024-06-01T09:15:00Z");
    expect(answer.warnings).toEqual(["The source did not include a timezone; UTC was assumed."]);
    expect(answer).toMatchObject({ skipped: 0, inventory: { gear: [], critters: [], sightings: [] } });
  });

  it("converts the units of the dive, its cylinder and its samples", async () => {
    const [first, second] = answer.records;
    const { dive: summary, cylinders, site, provenance } = first!.sidecar;
    expect(summary.maxDepthM).toBeCloseTo(10.0584, 9);
    expect(summary.durationSeconds).toBe(2400);
    expect(summary.waterTemperatureC!.min).toBeCloseTo(23.889, 3);
    expect(cylinders[0]).toMatchObject({ id: "cylinder-1", gas: { o2Fraction: 0.32, heFraction: 0 }, volumeL: 11.1, endPressureBar: 50 });
    expect(cylinders[0]!.startPressureBar).toBeCloseTo(206.8428, 9);
    expect(site).toEqual({ name: "House Reef", sharePosition: false });
    expect(provenance).toMatchObject({ sourceFormat: "subsurface-xml", exporter: { name: "subsurface", version: "3" }, loggedFrom: "Testmaker Alpha" });
    // "0:30 min" is 30 s and a bare "2" is two minutes; the profile gains its surface row at 0 s.
    expect(first!.profile!.samples.map((row) => row[0])).toEqual([0, 30, 120, 240, 300]);
    expect(first!.profile!.events).toEqual([
      { atSeconds: 120, type: "gas-change", cylinderId: "cylinder-1" }, { atSeconds: 180, type: "bookmark", value: 4 },
    ]);
    expect(second!.sidecar.dive.mode).toBe("scr");
    expect(second!.sidecar.title).toBe("Dive 2");
    for (const record of answer.records) validateRecord(record);
  });
});

describe("files refused whole", () => {
  it.each([
    ["a document type", `<!DOCTYPE divelog>${divelog(dive("", profileSamples))}`, declarationMessage],
    ["an entity in lower case", `<?xml version="1.0"?><!entity x "y">${divelog()}`, declarationMessage],
    ["a declaration in a comment", `<!--<!DocType x>-->${divelog(dive("", profileSamples))}`, declarationMessage],
    ["a wrong close tag", "<divelog><dives></divelog>", "Invalid XML: 1:26: unexpected close tag."],
    ["an undefined entity", `<divelog><dive>&nbsp;</dive></divelog>`, "Invalid XML: 1:21: undefined entity."],
    ["no root", "", "Invalid XML: 1:0: document must contain a root element."],
    ["no dive log", "<logbook><dive date='2024-06-01' time='09:00'/></logbook>", unknownFormatMessage],
    ["no dives", divelog(), noDivesMessage],
    ["only dives that give nothing", divelog("<dive duration='10:00 min'><divecomputer><depth max='10 m'/></divecomputer></dive>"), noDivesMessage],
  ])("%s", async (_, text, error) => {
    expect(await run(text)).toEqual({ error });
  });

  it("refuses a wrong name or size before reading a byte", async () => {
    expect(await run(divelog(), "dives.pdf")).toEqual({ error: "Choose a UDDF, Subsurface XML, or Garmin FIT file." });
    expect(await importFile(new Uint8Array(maxXmlBytes + 1), "x.xml", now)).toEqual({ error: "Choose an XML export up to 100 MB." });
  });

  it("names the dive entry whose profile fails", async () => {
    const late = dive("", `${profileSamples}<event time='11:00 min' name='bookmark' />`);
    const answer = await run(divelog(dive("", profileSamples), late));
    expect("error" in answer && answer.error).toBe(
      "Dive entry 2 could not be imported: $.events[0].atSeconds: must be between 0 and 600");
  });
});

describe("Subsurface dives", () => {
  const one = async (text: string) => result(await run(divelog(text))).records[0]!;

  it("skips dives without a start, a duration or a maximum depth and counts them", async () => {
    const answer = result(await run(divelog(
      dive("", profileSamples),
      "<dive duration='10:00 min'><divecomputer><depth max='10 m'/></divecomputer></dive>",
      "<dive date='2024-06-01' time='09:00:00'><divecomputer><depth max='10 m'/></divecomputer></dive>",
      "<dive date='2024-06-01' time='09:00:00' duration='10:00 min'><divecomputer/></dive>",
      dive("", "<depth max='4 m'/>"),
    )));
    expect(answer.skipped).toBe(3);
    expect(answer.records.map((record) => record.importKey.split(":")[1])).toEqual(["0", "4"]);
    expect(answer.records[1]).toMatchObject({ profile: null });
    expect(answer.records[1]!.recordings).toBeUndefined();
    expect(answer.warnings).toContain("No usable sample profile was present in this dive.");
  });

  it("merges samples at one time, keeping an earlier temperature, and sorts them", async () => {
    const record = await one(dive("", [
      "<sample time='1:00 min' depth='5 m' temp='20 C' />", "<sample time='0:20 min' depth='2 m' />",
      "<sample time='1:00 min' depth='6 m' />", "<sample time='2:00 min' depth='0 m' />", "<sample time='-0:10 min' depth='1 m' />",
    ].join("")));
    expect(record.profile!.samples).toEqual([[0, 0, null], [20, 2, null], [60, 6, 20], [120, 0, null]]);
  });

  it("carries ppO2 and the decompression state from sample to sample", async () => {
    const record = await one(dive("dctype='CCR'", [
      "<sample time='0:00 min' depth='0 m' sensor1='0.7 bar' po2='0.7 bar' in_deco='0' />",
      "<sample time='1:00 min' depth='20 m' sensor1='1.2 bar' stopdepth='6 m' in_deco='1' />",
      "<sample time='2:00 min' depth='10 m' sensor1='12 bar' />",
      "<sample time='3:00 min' depth='0 m' in_deco='0' />",
    ].join("")));
    expect(record.profile!.columns).toEqual(["elapsedSeconds", "depthM", "decoStopDepthM", "ppo2Bar:1", "setpointBar"]);
    expect(record.profile!.samples).toEqual([[0, 0, 0, 0.7, 0.7], [60, 20, 6, 1.2, 0.7], [120, 10, 6, null, 0.7], [180, 0, 0, null, 0.7]]);
  });

  it("reads cylinder pressures by index and warns of what it leaves out", async () => {
    const two = "<cylinder o2='21%' start='200 bar' end='210 bar' /><cylinder size='12 l' he='35%' o2='21%' />";
    const record = await one(dive("", [
      "<sample time='0:00 min' depth='0 m' pressure='200 bar' pressure1='190 bar' pressure5='1 bar' sensor4='1 bar' />",
      "<sample time='1:00 min' depth='20 m' cylinderpressure1='180 bar' />",
      "<sample time='2:00 min' depth='0 m' />",
    ].join(""), two));
    expect(record.profile!.columns).toEqual(["elapsedSeconds", "depthM", "pressureBar:cylinder-1", "pressureBar:cylinder-2"]);
    expect(record.profile!.samples[1]).toEqual([60, 20, null, 180]);
    expect(record.sidecar.cylinders).toEqual([
      { id: "cylinder-1", gas: { o2Fraction: 0.21, heFraction: 0 } },
      { id: "cylinder-2", gas: { o2Fraction: 0.21, heFraction: 0.35 }, volumeL: 12 },
    ]);
    expect(record.sidecar.provenance!.warnings).toEqual([
      "The source did not include a timezone; UTC was assumed.",
      "Only the first three oxygen cells are supported; additional cells were omitted.",
      "Pressure readings for cylinder-1 were omitted because the ending pressure exceeded the starting pressure.",
    ]);
    const none = await one(dive("", "<sample time='0:00 min' depth='0 m' pressure='200 bar' /><sample time='1:00 min' depth='3 m' />"));
    expect(none.sidecar.provenance!.warnings).toContain("Pressure samples were omitted because the source did not define a cylinder.");
    expect(none.profile!.columns).toEqual(["elapsedSeconds", "depthM"]);
  });

  it("drops a gas change naming no cylinder, and any event's unknown cylinder", async () => {
    const record = await one(dive("", [
      profileSamples, "<event time='1:00 min' name='gaschange' cylinder='3' />",
      "<event time='2:00 min' name='alarm' cylinder='3' value='2' />", "<event name='bookmark' />",
      "<event time='3:00 min' name='gas switch' gasindex='0.2' />",
    ].join(""), "<cylinder o2='32%' />"));
    expect(record.profile!.events).toEqual([
      { atSeconds: 120, type: "alarm", value: 2 }, { atSeconds: 180, type: "gas-change", cylinderId: "cylinder-1" },
    ]);
  });

  it("takes the site, title, number, mode and zone from the dive", async () => {
    const record = await one(
      "<dive number='12' datetime='2024-06-01T09:00:00+02:00' duration='30' maxdepth='18 m'>" +
      "<location>Blue Hole</location><divecomputer mode='semi-closed' vendor='V' model='M'>" +
      `${profileSamples}<temperature water='300' /></divecomputer></dive>`,
    );
    expect(record).toMatchObject({ sourceStartedAtLocal: "2024-06-01T09:00:00", sourceTimestampOffsetKnown: true, importedLogbookNumber: 12 });
    expect(record.sidecar.dive).toMatchObject({ number: 12, startedAt: "2024-06-01T07:00:00Z", durationSeconds: 1800, mode: "scr", maxDepthM: 18 });
    expect(record.sidecar.dive.waterTemperatureC!.min).toBeCloseTo(26.85, 9);
    expect(record.sidecar.title).toBe("Blue Hole");
    expect(record.sidecar.provenance!.warnings).toBeUndefined();
    const titled = await one(dive("divenumber='31'", profileSamples, "<location><name>Wall</name></location>"));
    expect(titled.sidecar.title).toBe("Wall");
  });
});

describe("reading in pieces", () => {
  it("cuts dives and decodes characters that straddle the 64 KiB pieces", async () => {
    // Enough dives that several piece boundaries fall inside elements and inside the two-byte "é".
    const dives = Array.from({ length: 400 }, (_, i) =>
      dive(`number='${i + 1}'`, profileSamples, `<location>Café ${"é".repeat(i % 7)}${i}</location><notes>${"x".repeat(i)}</notes>`));
    const text = divelog(...dives);
    expect(encode(text).length).toBeGreaterThan(pieceBytes * 2);
    const answer = result(await run(text));
    expect(answer.records).toHaveLength(400);
    expect(answer.records.map((record) => record.sidecar.site!.name)).toEqual(
      Array.from({ length: 400 }, (_, i) => `Café ${"é".repeat(i % 7)}${i}`));
    expect(answer.records[399]!.importKey).toBe(`${sha256(encode(text))}:399`);
  });
});
