// Generated inputs of the import benchmarks: a Subsurface XML log, a UDDF file and a dive-computer download, all
// from fixed seeds, so that every run reads the same dives.

import { seeded } from "./seeded";

const pad = (n: number) => String(n).padStart(2, "0");
const minutes = (seconds: number) => `${Math.floor(seconds / 60)}:${pad(seconds % 60)} min`;

function* subsurfaceParts(dives: number, samples: number): Generator<string> {
  const next = seeded(54);
  yield "<?xml version='1.0' encoding='UTF-8'?>\n<divelog program='subsurface' version='3'>\n<dives>\n";
  for (let d = 0; d < dives; d += 1) {
    const day = new Date(Date.UTC(2020, 0, 1) + d * 86_400_000).toISOString().slice(0, 10);
    const deepest = 10 + 30 * next();
    const rows: string[] = [];
    for (let s = 0; s < samples; s += 1) {
      const depth = (deepest * Math.sin((Math.PI * s) / (samples - 1))).toFixed(1);
      rows.push(`  <sample time='${minutes(s * 20)}' depth='${depth} m' temp='${(24 - s / 60).toFixed(1)} C' pressure='${(200 - s).toFixed(1)} bar' />`);
    }
    yield `<dive number='${d + 1}' date='${day}' time='09:${pad(d % 60)}:00' duration='${minutes(samples * 20)}'>\n` +
      `  <location>Site ${d % 97}</location>\n  <cylinder size='12.0 l' workpressure='232.0 bar' o2='32.0%' start='200.0 bar' end='80.0 bar' />\n` +
      `  <divecomputer model='Bench DC' vendor='Bench'>\n  <depth max='${deepest.toFixed(1)} m' />\n` +
      `  <event time='${minutes(60)}' type='25' name='gaschange' cylinder='0' />\n${rows.join("\n")}\n  </divecomputer>\n</dive>\n`;
  }
  yield "</dives>\n</divelog>\n";
}

/** A Subsurface log of `dives` dives with `samples` samples each, as bytes. */
export function subsurfaceLog(dives: number, samples: number): Uint8Array {
  return joined(subsurfaceParts(dives, samples));
}

function* uddfParts(dives: number, waypoints: number): Generator<string> {
  const next = seeded(127);
  const equipment = Array.from({ length: 20 }, (_, k) =>
    `<${["regulator", "fins", "mask", "light", "suit"][k % 5]} id='eq-${k}'><name>Item ${k}</name>` +
    `<manufacturer><name>Bench</name></manufacturer><model>M${k}</model><serialnumber>S${k}</serialnumber></${["regulator", "fins", "mask", "light", "suit"][k % 5]}>`);
  yield "<?xml version='1.0' encoding='UTF-8'?>\n<uddf version='3.2.0'>\n<generator><name>Bench UDDF</name><version>1</version></generator>\n" +
    "<gasdefinitions><mix id='air'><o2>0.21</o2><he>0</he></mix><mix id='ean32'><o2>0.32</o2><he>0</he></mix></gasdefinitions>\n" +
    `<diver><owner id='bench-owner'><equipment>${equipment.join("")}</equipment></owner>` +
    "<buddy id='b1'><personal><firstname>Zed</firstname><lastname>Quill</lastname></personal></buddy></diver>\n" +
    `<divesite>${Array.from({ length: 97 }, (_, k) => `<site id='s${k}'><name>Site ${k}</name><geography><location>Reef ${k}</location>` +
      `<latitude>${(k / 10).toFixed(2)}</latitude><longitude>${(k / 5).toFixed(2)}</longitude></geography></site>`).join("")}</divesite>\n` +
    "<profiledata><repetitiongroup id='rg'>\n";
  const species = ["Chromis viridis", "Amphiprion ocellaris", "Pterois volitans", "Chelonia mydas", "Octopus vulgaris"];
  for (let d = 0; d < dives; d += 1) {
    const day = new Date(Date.UTC(2020, 0, 1) + d * 86_400_000).toISOString().slice(0, 10);
    const deepest = 10 + 30 * next();
    const rows: string[] = [];
    for (let w = 0; w < waypoints; w += 1) {
      const depth = (deepest * Math.sin((Math.PI * w) / (waypoints - 1))).toFixed(1);
      const gas = w === Math.floor(waypoints / 2) ? "<switchmix ref='ean32'/>" : "";
      rows.push(`<waypoint><divetime>${w * 20}</divetime><depth>${depth}</depth><temperature>${(297.15 - w / 60).toFixed(2)}</temperature>` +
        `<tankpressure ref='t${d}a'>${(20_000_000 - w * 100_000).toFixed(0)}</tankpressure>${gas}</waypoint>`);
    }
    const seen = [0, 1, 2].map((k) => species[(d + k) % species.length]!);
    yield `<dive id='d${d}'><informationbeforedive><link ref='b1'/><link ref='s${d % 97}'/><datetime>${day}T09:00:00+02:00</datetime>` +
      `<divenumber>${d + 1}</divenumber></informationbeforedive>` +
      `<tankdata id='t${d}a'><link ref='air'/><tankvolume>0.012</tankvolume><tankpressurebegin>20000000</tankpressurebegin><tankpressureend>8000000</tankpressureend></tankdata>` +
      `<tankdata id='t${d}b'><link ref='ean32'/><tankvolume>0.007</tankvolume></tankdata>` +
      `<samples>${rows.join("\n")}</samples><informationafterdive><greatestdepth>${deepest.toFixed(1)}</greatestdepth>` +
      `<diveduration>${waypoints * 20}</diveduration><equipmentused><link ref='eq-${d % 20}'/><link ref='eq-${(d + 7) % 20}'/></equipmentused>` +
      `<observations><fauna><osteichthyes>${seen.map((name, k) => `<species><scientificname>${name}</scientificname><abundance>${k + 1}</abundance></species>`).join("")}` +
      `</osteichthyes></fauna></observations><notes><para>Bench dive ${d + 1}</para></notes></informationafterdive></dive>\n`;
  }
  yield "</repetitiongroup></profiledata>\n</uddf>\n";
}

function joined(parts: Iterable<string>): Uint8Array {
  const encoder = new TextEncoder();
  const encoded = [...parts].map((part) => encoder.encode(part));
  const bytes = new Uint8Array(encoded.reduce((total, part) => total + part.length, 0));
  let at = 0;
  for (const part of encoded) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

/** A UDDF file of `dives` dives with `waypoints` waypoints each, an owner's equipment list and observations. */
export function uddfLog(dives: number, waypoints: number): Uint8Array {
  return joined(uddfParts(dives, waypoints));
}

/** A finished download of `count` recordings of `points` points each, two tanks with their own pressures. */
export function downloadMessage(count: number, points: number) {
  const next = seeded(115);
  const six = (...values: number[]) => [...values, 0, 0, 0, 0, 0, 0].slice(0, 6);
  const dives = Array.from({ length: count }, (_, d) => {
    const day = new Date(Date.UTC(2021, 0, 1) + d * 86_400_000);
    const deepest = 10 + 30 * next();
    return {
      fingerprint: (d + 1).toString(16).padStart(64, "0"),
      fields: [
        [100, [day.getUTCFullYear(), day.getUTCMonth() + 1, day.getUTCDate(), 10, 0, 0]], [101, six(3600)],
        [110, six(points * 10)], [111, six(deepest)], [120, six(0, 0.21, 0)], [120, six(1, 0.5, 0)],
        [121, [0, 0, 11.1, 207, 200, 60]], [121, [1, 1, 5.7, 207, 200, 150]],
      ],
      points: Array.from({ length: points }, (_, p) => ({
        time: p * 10, depth: deepest * Math.sin((Math.PI * p) / (points - 1)), temperature: 24 - p / 100, decoStopDepth: null,
        ppo2: null, ppo2Sensors: [null, null, null], setpoint: null, pressure: null,
        pressures: { 0: 200 - p / 3, ...(p > points / 2 ? { 1: 200 - p / 10 } : {}) }, gas: p > points / 2 ? 1 : 0,
        events: p === Math.floor(points / 2) + 1 ? ["gas-change"] : [],
      })),
    };
  });
  return {
    raw: {
      downloadedAt: Date.UTC(2024, 0, 1), token: "6a1f3c52-1111-4111-8111-000000000001", dives, warnings: [], completed: true,
      checkpointEligible: true, skippedEntries: 0, newestFingerprint: "libdc-v1:AAECAw==", transfer: null,
    },
    device: { id: "3f2c1a9e-0000-4000-8000-000000000001", maker: "Shearwater", model: "Teric", hasCheckpoint: false },
    existing: [] as unknown[],
  };
}
