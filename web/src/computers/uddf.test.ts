import { sha256 } from "js-sha256";
import { beforeAll, describe, expect, it } from "vitest";
import { checkCritter, checkSighting, normalizeInventoryData } from "../library/inventory";
import { validateRecord } from "../library/model";
import { importFile } from "./fileImport";
import type { ImportAnswer, ImportResult } from "./importAnswer";
import oneDive from "./fixtures/dive.uddf?raw";

const now = new Date("2025-01-02T03:04:05.678Z");
const encode = (text: string) => new TextEncoder().encode(text);
const run = (text: string, name = "log.uddf") => importFile(encode(text), name, now);

function result(answer: ImportAnswer): ImportResult {
  if ("error" in answer) throw new Error(`unexpected error: ${answer.error}`);
  return answer.result;
}

interface Parts {
  generator?: string;
  owner?: string;
  /** Elements of the header beside the diver (mixes, buddies, sites). */
  definitions?: string;
}

/** A UDDF file around the given dive elements. */
const uddf = (parts: Parts, ...dives: string[]) => [
  `<?xml version="1.0" encoding="UTF-8"?>\n<uddf version="3.2.0">`,
  parts.generator ?? "<generator><name>Testwriter</name></generator>",
  parts.definitions ?? "",
  `<diver>${parts.owner ?? "<owner id='me'/>"}</diver>`,
  `<profiledata><repetitiongroup>${dives.join("\n")}</repetitiongroup></profiledata></uddf>`,
].join("\n");

const waypoints = (...rows: string[]) => `<samples>${rows.map((row) => `<waypoint>${row}</waypoint>`).join("")}</samples>`;
const plainProfile = waypoints("<divetime>0</divetime><depth>0</depth>", "<divetime>60</divetime><depth>10</depth>", "<divetime>120</divetime><depth>0</depth>");

/** One dive starting 2024-06-01 09:00 UTC; `before` and `after` go inside the two information elements. */
const dive = (content: string, before = "", after = "") =>
  `<dive><informationbeforedive><datetime>2024-06-01T09:00:00Z</datetime>${before}</informationbeforedive>${content}` +
  `<informationafterdive>${after}</informationafterdive></dive>`;

const oneRecord = async (text: string) => result(await run(text)).records[0]!;
const idOf = (kind: string, parts: string[]) => `uddf-${kind}-${sha256(JSON.stringify(parts))}`;

describe("a one-dive UDDF file with gear and wildlife", () => {
  const bytes = encode(oneDive);
  const digest = sha256(bytes);
  const recordId = `${digest.slice(0, 20)}-0`;
  const scope = JSON.stringify(["reefwriter", "owner-1"]);
  let answer: ImportResult;
  beforeAll(async () => {
    answer = result(await importFile(bytes, "dive.uddf", now));
  });

  it("reads the dive in metres, bar, litres and °C at its UTC start", () => {
    const [record] = answer.records;
    validateRecord(record);
    expect(record).toMatchObject({ id: recordId, sourceStartedAtLocal: "2024-06-01T09:00:00", sourceTimestampOffsetKnown: true, note: "Calm and clear" });
    expect(record!.sidecar.dive).toMatchObject({ startedAt: "2024-06-01T07:00:00Z", number: 12, durationSeconds: 180, maxDepthM: 12 });
    expect(record!.sidecar.cylinders).toEqual([
      { id: "cylinder-1", gas: { o2Fraction: 0.21, heFraction: 0 }, volumeL: 12, startPressureBar: 200, endPressureBar: 50 },
    ]);
    expect(record!.sidecar.dive.waterTemperatureC!.min).toBeCloseTo(25, 9);
    expect(record!.profile!.columns).toEqual(["elapsedSeconds", "depthM", "temperatureC", "pressureBar:cylinder-1"]);
    expect(record!.profile!.samples[1]).toEqual([60, 10, null, 190]);
  });

  it("adds no gas change for a switch to a mix no tank uses", () => {
    expect(answer.records[0]!.profile!.events).toEqual([]);
  });

  it("keeps the dive number in the dive but not as the logbook's number", () => {
    expect(answer.records[0]!.importedLogbookNumber).toBeUndefined();
    expect(answer.records[0]!.sidecar.dive.number).toBe(12);
  });

  it("takes the site, buddy, used equipment and exporter from the links", () => {
    const { sidecar, annotations } = answer.records[0]!;
    expect(sidecar.site).toEqual({
      name: "Coral Garden", region: "South Reef, Egypt", position: { lat: 27.25, lng: 33.85 }, positionSource: "dive-file", sharePosition: false,
    });
    expect(annotations).toEqual({ tags: [], buddies: [{ kind: "name", name: "Zed Quill" }] });
    expect(sidecar.gear).toEqual([{ kind: "regulator", maker: "Abyss Gear", model: "R2", spec: "Main regulator" }]);
    expect(sidecar.provenance).toMatchObject({ sourceFormat: "uddf-3.2", exporter: { name: "Reefwriter", version: "2.1" }, fileSha256: digest });
  });

  it("lists the owner's gear, the critters seen and one sighting per critter", () => {
    const [regulator, suit, computer] = answer.inventory.gear as Record<string, unknown>[];
    expect(answer.inventory.gear.map((item) => (item as { id: string }).id)).toEqual(
      ["reg-1", "suit-1", "dc-1"].map((source) => idOf("gear", [scope, source])));
    expect(regulator).toEqual({
      id: idOf("gear", [scope, "reg-1"]), name: "Main regulator", category: "regulator", maker: "Abyss Gear", model: "R2",
      serialNumber: "SN-1", acquiredOn: "2023-04-05", status: "active", notes: "Purchase price: 450 EUR\n\nPurchased from: Dive Shop Ltd",
      photoDataUrl: null, serviceDueOn: "", diveIds: [recordId],
    });
    expect(suit).toMatchObject({ name: "Wetsuit", category: "suit", notes: "Suit: wet-suit", diveIds: [] });
    expect(computer).toMatchObject({ name: "Abyss Gear C1", category: "computer", diveIds: [] });

    const clownfish = idOf("critter", [scope, "scientific", "amphiprion ocellaris"]);
    const nudibranch = idOf("critter", [scope, "mollusc", "nudibranch"]);
    expect(answer.inventory.critters).toEqual([
      { id: clownfish, name: "Clownfish", scientificName: "Amphiprion ocellaris", group: "fish", identification: "tentative", notes: "", photoDataUrl: null },
      { id: nudibranch, name: "Nudibranch", scientificName: "", group: "mollusc", identification: "tentative", notes: "", photoDataUrl: null },
    ]);
    expect(answer.inventory.sightings).toEqual([
      { critterId: clownfish, quantity: 7, notes: "", removed: false, id: idOf("sighting", [clownfish, recordId]), diveId: recordId },
      { critterId: nudibranch, quantity: null, notes: "", removed: false, id: idOf("sighting", [nudibranch, recordId]), diveId: recordId },
    ]);
    // The records pass the checks the library's own screens run on them.
    for (const item of answer.inventory.gear) normalizeInventoryData({ kind: "gear", item, services: [] });
    for (const critter of answer.inventory.critters) checkCritter(critter as never);
    for (const sighting of answer.inventory.sightings) checkSighting(sighting as never);
    expect(answer.warnings).toEqual([]);
  });

  it("gives the same ids when the file is imported again", async () => {
    const again = result(await importFile(bytes, "dive.uddf", new Date()));
    expect(again.inventory).toEqual(answer.inventory);
    expect(again.records.map((record) => record.importKey)).toEqual([`${digest}:0`]);
  });
});

describe("UDDF dives", () => {
  const mixes = "<gasdefinitions><mix id='air'><o2>21</o2></mix><mix id='nx32'><o2>0.32</o2></mix><mix id='tx'><o2>0.18</o2><he>0.45</he></mix></gasdefinitions>";

  it("maps mixes to tanks, switches only to a tank's mix and files pressures by tank", async () => {
    const record = await oneRecord(uddf({ definitions: mixes }, dive(
      "<tankdata id='t1'><link ref='air'/></tankdata><tankdata id='t2'><link ref='nx32'/><tankvolume>11.1 l</tankvolume></tankdata>" +
      waypoints(
        "<divetime>0</divetime><depth>0</depth><tankpressure>200 bar</tankpressure>",
        "<divetime>60</divetime><depth>20</depth><tankpressure ref='t2'>19000000</tankpressure><switchmix ref='tx'/>",
        "<divetime>120</divetime><depth>10</depth><switchmix><link ref='nx32'/></switchmix><tankpressure>18000000</tankpressure>",
        "<divetime>180</divetime><depth>0</depth><alarm>ascent</alarm><bookmark/><decoinfo/>",
      ),
    )));
    expect(record.sidecar.cylinders).toEqual([
      { id: "cylinder-1", gas: { o2Fraction: 0.21, heFraction: 0 } },
      { id: "cylinder-2", gas: { o2Fraction: 0.32, heFraction: 0 }, volumeL: 11.1 },
    ]);
    expect(record.explicitGasCylinderIds).toEqual(["cylinder-1", "cylinder-2"]);
    expect(record.profile!.columns).toEqual(["elapsedSeconds", "depthM", "pressureBar:cylinder-1", "pressureBar:cylinder-2"]);
    expect(record.profile!.samples).toEqual([[0, 0, 200, null], [60, 20, null, 190], [120, 10, null, 180], [180, 0, null, null]]);
    expect(record.profile!.events).toEqual([
      { atSeconds: 120, type: "gas-change", cylinderId: "cylinder-2" },
      { atSeconds: 180, type: "alarm" }, { atSeconds: 180, type: "deco" }, { atSeconds: 180, type: "bookmark" },
    ]);
  });

  it("makes one cylinder of a dive's own mix when it has no tank", async () => {
    const record = await oneRecord(uddf({}, dive(`<mix id='m'><o2>0.32</o2><he>0.1</he></mix>${plainProfile}`)));
    expect(record.sidecar.cylinders).toEqual([{ id: "cylinder-1", gas: { o2Fraction: 0.32, heFraction: 0.1 } }]);
    expect(record.explicitGasCylinderIds).toEqual(["cylinder-1"]);
    const bare = await oneRecord(uddf({}, dive(plainProfile)));
    expect(bare.sidecar.cylinders).toEqual([]);
    expect(bare.explicitGasCylinderIds).toEqual([]);
  });

  it("reads the first three oxygen cells by sorted ref, in pascal, and warns of a fourth", async () => {
    const cells = (values: number[]) => ["d", "c", "b", "a"].map((ref, k) => `<measuredpo2 ref='${ref}'>${values[k]}</measuredpo2>`).join("");
    const record = await oneRecord(uddf({}, dive(waypoints(
      `<divetime>0</divetime><depth>0</depth>${cells([100000, 110000, 120000, 130000])}`,
      `<divetime>60</divetime><depth>10</depth>${cells([90000, 2000000, 1.5e5, 140000])}<measuredpo2 ref='a'>n/a</measuredpo2>`,
    ))));
    expect(record.profile!.columns).toEqual(["elapsedSeconds", "depthM", "ppo2Bar:1", "ppo2Bar:2", "ppo2Bar:3"]);
    // Cells a, b, c; at 60 s cell c reads over the limit and cell a's second reading is no number.
    expect(record.profile!.samples).toEqual([[0, 0, 1.3, 1.2, 1.1], [60, 10, 1.4, 1.5, null]]);
    expect(record.sidecar.provenance!.warnings).toEqual(["Only the first three oxygen cells are supported; additional cells were omitted."]);
  });

  it("takes the deepest mandatory stop, else 0 with a no-stop time", async () => {
    const record = await oneRecord(uddf({}, dive(waypoints(
      "<divetime>0</divetime><depth>0</depth><nodecotime>600</nodecotime>",
      "<divetime>60</divetime><depth>30</depth><decostop kind='mandatory' decodepth='6'/><decostop kind='mandatory' decodepth='9'/><decostop kind='safety' decodepth='12'/>",
      "<divetime>120</divetime><depth>10</depth><decostop kind='safety' decodepth='5'/>",
      "<divetime>180</divetime><depth>0</depth>",
    ))));
    expect(record.profile!.samples.map((row) => row[2])).toEqual([0, 9, null, null]);
  });

  it.each([
    ["the information after the dive", "", "<diveduration>600</diveduration><greatestdepth>18</greatestdepth><averagedepth>9</averagedepth>", [600, 18, 9]],
    ["the plan", "<planneddiveduration>900</planneddiveduration><plannedmaximumdepth>25 ft</plannedmaximumdepth>", "", [900, 7.62, 5]],
    ["the profile", "", "", [120, 10, 5]],
  ])("takes the duration and depths from %s", async (_, before, after, [duration, max, mean]) => {
    const { dive: summary } = (await oneRecord(uddf({}, dive(plainProfile, before, after)))).sidecar;
    expect(summary.durationSeconds).toBe(duration);
    expect(summary.maxDepthM).toBeCloseTo(max!, 9);
    expect(summary.meanDepthM).toBeCloseTo(mean!, 9);
  });

  it("skips dives without a start, a duration or a maximum depth and counts them", async () => {
    const answer = result(await run(uddf({},
      dive(plainProfile),
      `<dive><informationafterdive><diveduration>60</diveduration><greatestdepth>5</greatestdepth></informationafterdive></dive>`,
      dive("", "", "<greatestdepth>5</greatestdepth>"),
      dive("", "", "<diveduration>60</diveduration>"),
      dive("", "", "<diveduration>0</diveduration><greatestdepth>5</greatestdepth>"),
      dive("", "<datetime>2024-06-01T10:00:00</datetime>", "<diveduration>60</diveduration><greatestdepth>5</greatestdepth>"),
    )));
    expect(answer.skipped).toBe(4);
    expect(answer.records.map((record) => record.importKey.split(":")[1])).toEqual(["0", "5"]);
    expect(answer.records[1]).toMatchObject({ profile: null, sourceTimestampOffsetKnown: true });
    expect(answer.warnings).toEqual(["No usable sample profile was present in this dive.", "This UDDF export contains no supported wildlife observations."]);
  });

  it("reads a start from the dive's own date and time when the information before holds none", async () => {
    const record = await oneRecord(uddf({}, `<dive><datetime>2024-06-01 09:30:00</datetime><informationbeforedive/>${plainProfile}</dive>`));
    expect(record).toMatchObject({ sourceStartedAtLocal: "2024-06-01T09:30:00", sourceTimestampOffsetKnown: false });
    expect(record.sidecar.dive.startedAt).toBe("2024-06-01T09:30:00Z");
    expect(record.sidecar.provenance!.warnings).toContain("The source did not include a timezone; UTC was assumed.");
  });

  it.each([
    ["before the dive", "<divemode>closed circuit</divemode>", "", "ccr"],
    ["in the dive", "", "<divemode>apnea</divemode>", "freedive"],
    ["as the dive's mode", "", "<mode>gauge</mode>", "gauge"],
    // The mode is read from element text only.
    ["only as an attribute", "<divemode type='closedcircuit'/>", "", "open-circuit"],
  ])("reads the mode %s", async (_, before, inside, mode) => {
    const record = await oneRecord(uddf({}, dive(`${inside}${plainProfile}`, before)));
    expect(record.sidecar.dive.mode).toBe(mode);
  });

  const computerOnly = "<owner id='me'><equipment><divecomputer id='dc'><model>C1</model></divecomputer><fins id='f'/></equipment></owner>";
  it.each([
    ["MacDive", "", 12],
    ["macdive 2.4", "", 12],
    ["MacDiver", "", undefined],
    ["Testwriter", "", undefined],
    ["MacDive", "<link ref='dc'/>", undefined],
    ["MacDive", "<link ref='dc'/><link ref='f'/>", 12],
    ["MacDive", "<link ref='f'/><link ref='nowhere'/>", undefined],
  ])("with the exporter %s and the equipment %j the logbook number is %s", async (generator, used, expected) => {
    const record = await oneRecord(uddf(
      { generator: `<generator><name>${generator}</name></generator>`, owner: computerOnly },
      dive(plainProfile, "<divenumber>12</divenumber>", `<equipmentused>${used}</equipmentused>`),
    ));
    expect(record.importedLogbookNumber).toBe(expected);
    expect(record.sidecar.dive.number).toBe(12);
  });

  it("titles a dive without a site by its number, else its entry", async () => {
    const answer = result(await run(uddf({}, dive(plainProfile, "<divenumber>12</divenumber>"), dive(plainProfile))));
    expect(answer.records.map((record) => record.sidecar.title)).toEqual(["Dive 12", "Dive 2"]);
    const exporter = result(await run(uddf({ generator: "<creator>Hand</creator>" }, dive(plainProfile)))).records[0]!.sidecar.provenance!.exporter;
    expect(exporter).toEqual({ name: "Hand" });
  });

  it("reads the device from the used dive computer, else from the information before", async () => {
    const owner = "<owner id='me'><equipment><divecomputer id='dc'><manufacturer><name>Abyss</name></manufacturer><model>C1</model></divecomputer></equipment></owner>";
    const linked = await oneRecord(uddf({ owner }, dive(plainProfile, "", "<equipmentused><link ref='dc'/></equipmentused>")));
    expect(linked.sidecar.provenance!.loggedFrom).toBe("Abyss C1");
    expect(linked.sidecar.gear).toEqual([{ kind: "divecomputer", maker: "Abyss", model: "C1" }]);
    const named = await oneRecord(uddf({}, dive(plainProfile, "<computermodel>Wrist 2</computermodel>")));
    expect(named.sidecar.provenance!.loggedFrom).toBe("Wrist 2");
  });

  it("keeps 30 distinct named buddies and warns of the rest", async () => {
    const buddy = (id: string, first: string, last = "") =>
      `<buddy id='${id}'><personal><firstname>${first}</firstname><lastname>${last}</lastname></personal></buddy>`;
    const many = Array.from({ length: 31 }, (_, k) => buddy(`b${k}`, `Diver${k}`));
    const definitions = `<diver>${[buddy("x", "Zed", "Quill"), buddy("y", "zed", "QUILL"), buddy("z", ""), buddy("long", "n".repeat(201)), ...many].join("")}</diver>`;
    const links = ["x", "y", "z", "long", ...many.map((_, k) => `b${k}`)].map((ref) => `<link ref='${ref}'/>`).join("");
    const record = await oneRecord(uddf({ definitions }, dive(plainProfile, links)));
    expect(record.annotations!.buddies).toHaveLength(30);
    expect(record.annotations!.buddies.slice(0, 2)).toEqual([{ kind: "name", name: "Zed Quill" }, { kind: "name", name: "Diver0" }]);
    expect(record.sidecar.provenance!.warnings).toEqual([
      "A buddy without a valid name was skipped.", "Only the first 30 buddies were imported for this dive.",
    ]);
  });
});

describe("UDDF files refused whole", () => {
  it.each([
    ["a first dive outside a repetition group", "<uddf version='3.2.0'><profiledata><dive id='d'/></profiledata></uddf>",
      "The selected file is not valid UDDF XML: 1:53: unexpected close tag."],
    ["a repeated equipment id", uddf({ owner: "<owner><equipment><fins id='a'/><mask id='a'/></equipment></owner>" }, dive(plainProfile)),
      "The UDDF equipment list contains duplicate IDs."],
    ["a dive element holding another", uddf({}, `<dive><dive>${plainProfile}</dive></dive>`),
      "Dive entry 1 could not be imported: The selected file contains an invalid dive entry: 1:219: unclosed tag: dive"],
  ])("%s", async (_, text, error) => {
    expect(await run(text)).toEqual({ error });
  });
});

describe("the UDDF inventory", () => {
  const categories: [string, string][] = [
    ["regulator", "regulator"], ["buoyancycontroldevice", "bcd"], ["bouyancycontroldevice", "bcd"], ["divecomputer", "computer"],
    ["suit", "suit"], ["tank", "cylinder"], ["fins", "fins"], ["mask", "mask"], ["light", "light"], ["camera", "camera"],
    ["videocamera", "camera"], ["boots", "accessory"], ["gloves", "accessory"], ["knife", "accessory"], ["compass", "accessory"],
    ["lead", "accessory"], ["watch", "accessory"], ["rebreather", "other"], ["scooter", "other"], ["variouspieces", "other"],
  ];

  it("files each kind of owner equipment under its category and passes over others", async () => {
    const items = categories.map(([element], k) => `<${element} id='e${k}'/>`).join("");
    const answer = result(await run(uddf({ owner: `<owner id='me'><equipment>${items}<snorkel id='s'/><mask/></equipment></owner>` }, dive(plainProfile))));
    expect(answer.inventory.gear.map((item) => [(item as { name: string }).name, (item as { category: string }).category])).toEqual(categories);
    expect(answer.warnings).toContain("Equipment without a source ID was skipped.");
  });

  it("files wildlife under its group, nested groups inheriting theirs", async () => {
    const species = (name: string) => `<species><trivialname>${name}</trivialname></species>`;
    const fauna = `<observations><fauna>${species("top")}<notes><para>seen</para></notes>` +
      "<osteichthyes><family>" + species("fish") + "</family><mollusca>" + species("snail") + "</mollusca></osteichthyes>" +
      ["chondrichthyes", "crustacea", "cnidaria", "coelenterata", "echinodermata", "reptilia", "mammalia", "invertebrata"]
        .map((group) => `<${group}>${species(group)}</${group}>`).join("") +
      "<species/></fauna></observations>";
    const answer = result(await run(uddf({}, dive(plainProfile, "", fauna))));
    expect(answer.inventory.critters.map((critter) => [(critter as { name: string }).name, (critter as { group: string }).group])).toEqual([
      ["top", "other"], ["fish", "fish"], ["snail", "mollusc"], ["chondrichthyes", "shark-ray"], ["crustacea", "crustacean"],
      ["cnidaria", "coral"], ["coelenterata", "coral"], ["echinodermata", "echinoderm"], ["reptilia", "reptile"], ["mammalia", "mammal"],
      ["invertebrata", "other"],
    ]);
    expect(answer.warnings).toEqual(["An unnamed wildlife observation was skipped."]);
  });

  it.each([
    ["3 and 4", "<abundance>3</abundance>", "<abundance occurrence='often'>4</abundance>", 7, "UDDF occurrence: often"],
    ["3 and none", "<abundance>3</abundance>", "", null, ""],
    ["3 and a few", "<abundance>3</abundance>", "<abundance>a few</abundance>", null, ""],
    ["a sum over a million", "<abundance>999999</abundance>", "<abundance>2</abundance>", null, ""],
  ])("merges two sightings of one species on one dive: %s", async (_, first, second, quantity, notes) => {
    const species = (abundance: string, note: string) =>
      `<species><scientificname>Chromis viridis</scientificname>${abundance}<notes><para>${note}</para></notes></species>`;
    const fauna = `<observations><fauna>${species(first, "a")}${species(second, "b")}</fauna></observations>`;
    const [sighting] = result(await run(uddf({}, dive(plainProfile, "", fauna)))).inventory.sightings as { quantity: unknown; notes: string }[];
    expect(sighting!.quantity).toBe(quantity);
    expect(sighting!.notes).toBe(["a", "b", notes].filter(Boolean).join("\n\n"));
  });

  it("assigns gear to the dives that used it, only for dives that were imported", async () => {
    const owner = "<owner id='me'><equipment><fins id='f'><name>Fins</name></fins><mask id='m'/></equipment></owner>";
    const used = "<equipmentused><link ref='f'/><link ref='f'/><link ref='gone'/></equipmentused>";
    const answer = result(await run(uddf({ owner },
      dive(plainProfile, "", used),
      `<dive><informationafterdive>${used}</informationafterdive></dive>`,
      dive(plainProfile, "", used),
    )));
    const [fins, mask] = answer.inventory.gear as { diveIds: string[] }[];
    expect(fins!.diveIds).toEqual([answer.records[0]!.id, answer.records[1]!.id]);
    expect(answer.records[1]!.importKey.endsWith(":2")).toBe(true);
    expect(mask!.diveIds).toEqual([]);
    expect(answer.warnings).toEqual([
      "Some equipment references were missing from the owner's equipment list and were skipped.",
      "This UDDF export contains no supported wildlife observations.",
    ]);
  });

  it.each([
    ["a whole date", "2021-02-03T10:00:00", "2021-02-03"],
    ["a year 0000", "0000-01-01T00:00:00", ""],
    ["no calendar date", "2021-02-30", ""],
  ])("reads the purchase date from %s", async (_, datetime, acquiredOn) => {
    const owner = `<owner><equipment><light id='l'><purchase><datetime>${datetime}</datetime></purchase></light></equipment></owner>`;
    const [item] = result(await run(uddf({ owner }, dive(plainProfile)))).inventory.gear as { acquiredOn: string; name: string }[];
    expect(item).toMatchObject({ acquiredOn, name: "light" });
  });

  it("scopes its ids by the exporter and the owner", async () => {
    const owner = (id: string) => `<owner id='${id}'><equipment><fins id='f'/></equipment></owner>`;
    const gearId = async (parts: Parts) => (result(await run(uddf(parts, dive(plainProfile)))).inventory.gear[0] as { id: string }).id;
    expect(await gearId({ owner: owner("me"), generator: "<generator><name>  Test   WRITER </name></generator>" }))
      .toBe(idOf("gear", [JSON.stringify(["test writer", "me"]), "f"]));
    expect(await gearId({ owner: owner("you"), generator: "" })).toBe(idOf("gear", [JSON.stringify(["UDDF", "you"]), "f"]));
  });
});
