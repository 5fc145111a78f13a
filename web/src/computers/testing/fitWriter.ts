// A small FIT file writer for the tests, written from the file format: a 14-byte header with its CRC, one
// definition message before each run of data messages of one layout, the data messages, and the file's CRC.
// Message and field numbers, base types and scales are those of the FIT profile. It knows only the fields the
// dive import reads (and a few more a real file carries), so a round trip through the decoder checks one
// against the other.

type BaseType = "enum" | "sint8" | "uint8" | "uint16" | "sint32" | "uint32" | "string";

const baseTypes: Record<BaseType, { id: number; size: number }> = {
  enum: { id: 0x00, size: 1 },
  sint8: { id: 0x01, size: 1 },
  uint8: { id: 0x02, size: 1 },
  uint16: { id: 0x84, size: 2 },
  sint32: { id: 0x85, size: 4 },
  uint32: { id: 0x86, size: 4 },
  string: { id: 0x07, size: 0 },
};

type Unit = "time" | "semicircles" | undefined;
/** Field number, base type, scale and what the value given means. */
type FieldSpec = readonly [number, BaseType, number?, Unit?];

const time: FieldSpec = [253, "uint32", 1, "time"];

export const fitProfile = {
  file_id: { number: 0, fields: { type: [0, "enum"], manufacturer: [1, "uint16"], product: [2, "uint16"], time_created: [4, "uint32", 1, "time"], product_name: [8, "string"] } },
  session: {
    number: 18,
    fields: {
      timestamp: time, start_time: [2, "uint32", 1, "time"], start_position_lat: [3, "sint32", 1, "semicircles"],
      start_position_long: [4, "sint32", 1, "semicircles"], sport: [5, "enum"], sub_sport: [6, "enum"],
      total_elapsed_time: [7, "uint32", 1000], total_timer_time: [8, "uint32", 1000], avg_temperature: [57, "sint8"],
      max_temperature: [58, "sint8"], avg_depth: [140, "uint32", 1000], max_depth: [141, "uint32", 1000],
      min_temperature: [150, "sint8"], dive_number: [156, "uint32"],
    },
  },
  record: { number: 20, fields: { timestamp: time, temperature: [13, "sint8"], depth: [92, "uint32", 1000] } },
  event: { number: 21, fields: { timestamp: time, event: [0, "enum"], event_type: [1, "enum"], data: [3, "uint32"] } },
  device_info: { number: 23, fields: { timestamp: time, device_index: [0, "uint8"], manufacturer: [2, "uint16"], product: [4, "uint16"], product_name: [27, "string"] } },
  dive_gas: { number: 259, fields: { helium_content: [0, "uint8"], oxygen_content: [1, "uint8"], status: [2, "enum"] } },
  dive_summary: {
    number: 268,
    fields: {
      timestamp: time, reference_mesg: [0, "uint16"], reference_index: [1, "uint16"], avg_depth: [2, "uint32", 1000],
      max_depth: [3, "uint32", 1000], dive_number: [10, "uint32"], bottom_time: [11, "uint32", 1000],
    },
  },
} as const satisfies Record<string, { number: number; fields: Record<string, FieldSpec> }>;

/** Enumerated values of the FIT profile the tests use. */
export const fitValues = {
  file: { activity: 4 },
  manufacturer: { garmin: 1 },
  sport: { running: 1, diving: 53 },
  subSport: { generic: 0, single_gas_diving: 53, multi_gas_diving: 54, gauge_diving: 55, apnea_diving: 56, apnea_hunting: 57, ccr_diving: 63 },
  event: { timer: 0, dive_alert: 56, dive_gas_switched: 57 },
  eventType: { start: 0, marker: 3 },
  mesgNum: { session: 18 },
} as const;

type Profile = typeof fitProfile;
export type FitMessageName = keyof Profile;

/** One message: its name and the values of some of its fields, in the units the decoder gives them back. */
export type FitMessage = {
  [Name in FitMessageName]: { message: Name; values: { [Field in keyof Profile[Name]["fields"]]?: number | string | Date } };
}[FitMessageName];

// FIT times count seconds from 1989-12-31T00:00:00Z.
const fitEpochMs = Date.UTC(1989, 11, 31);

function rawValue(value: number | string | Date, [, , scale = 1, unit]: FieldSpec): number {
  if (value instanceof Date) return Math.round((value.getTime() - fitEpochMs) / 1000);
  if (typeof value === "string") throw new Error("a text value for a number field");
  if (unit === "semicircles") return Math.round((value * 2 ** 31) / 180);
  return Math.round(value * scale);
}

const crcTable = [0x0000, 0xcc01, 0xd801, 0x1400, 0xf001, 0x3c00, 0x2800, 0xe401, 0xa001, 0x6c00, 0x7800, 0xb401, 0x5000, 0x9c01, 0x8801, 0x4400];

/** The FIT CRC-16 of bytes, four bits at a time. */
export function fitCrc(bytes: Uint8Array, start = 0, end = bytes.length): number {
  let crc = 0;
  for (let at = start; at < end; at += 1) {
    const byte = bytes[at]!;
    for (const nibble of [byte & 0x0f, byte >> 4]) {
      const low = crcTable[crc & 0x0f]!;
      crc = ((crc >> 4) & 0x0fff) ^ low ^ crcTable[nibble]!;
    }
  }
  return crc;
}

class Bytes {
  private readonly parts: number[] = [];
  byte(value: number): void {
    this.parts.push(value & 0xff);
  }
  little(value: number, size: number): void {
    for (let k = 0; k < size; k += 1) this.byte(Number((BigInt.asUintN(64, BigInt(value)) >> BigInt(8 * k)) & 0xffn));
  }
  bytes(values: Uint8Array): void {
    for (const value of values) this.byte(value);
  }
  get length(): number {
    return this.parts.length;
  }
  done(): Uint8Array {
    return Uint8Array.from(this.parts);
  }
}

/** A whole FIT file of the messages, in order, all little-endian under local message type 0. */
export function writeFit(messages: readonly FitMessage[]): Uint8Array {
  const data = new Bytes();
  let layout = "";
  for (const { message, values } of messages) {
    const { number, fields } = fitProfile[message] as { number: number; fields: Record<string, FieldSpec> };
    const written = Object.entries(values).filter(([, value]) => value !== undefined).map(([name, value]) => {
      const spec = fields[name];
      if (!spec) throw new Error(`the writer knows no field ${name} of ${message}`);
      const text = typeof value === "string" ? new TextEncoder().encode(`${value}\0`) : undefined;
      return { spec, value: value as number | string | Date, text, size: text ? text.length : baseTypes[spec[1]].size };
    });
    const key = `${number}:${written.map(({ spec, size }) => `${spec[0]}/${size}`).join(",")}`;
    if (key !== layout) {
      layout = key;
      data.byte(0x40); // a definition of local message type 0
      data.byte(0); // reserved
      data.byte(0); // little-endian
      data.little(number, 2);
      data.byte(written.length);
      for (const { spec, size } of written) {
        data.byte(spec[0]);
        data.byte(size);
        data.byte(baseTypes[spec[1]].id);
      }
    }
    data.byte(0x00); // a data message of local type 0
    for (const { spec, value, text, size } of written) {
      if (text) data.bytes(text);
      else data.little(rawValue(value, spec), size);
    }
  }
  const body = data.done();
  const file = new Bytes();
  file.byte(14);
  file.byte(0x20); // protocol 2.0
  file.little(2132, 2); // profile 21.32
  file.little(body.length, 4);
  file.bytes(new TextEncoder().encode(".FIT"));
  const head = file.done();
  file.little(fitCrc(head, 0, 12), 2);
  file.bytes(body);
  const withoutCrc = file.done();
  file.little(fitCrc(withoutCrc), 2);
  return file.done();
}
