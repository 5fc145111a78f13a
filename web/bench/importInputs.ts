// Generated inputs of the import benchmarks: a Subsurface XML log and a dive-computer download, both from fixed
// seeds, so that every run reads the same dives.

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
  const encoder = new TextEncoder();
  const parts = [...subsurfaceParts(dives, samples)].map((part) => encoder.encode(part));
  const bytes = new Uint8Array(parts.reduce((total, part) => total + part.length, 0));
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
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
