import { describe, expect, it } from "vitest";
import { DiveCutter } from "./diveCutter";

function cut(text: string, piece: number) {
  const headers: string[] = [];
  const dives: string[] = [];
  const cutter = new DiveCutter((header) => headers.push(header), (dive) => dives.push(dive));
  for (let at = 0; at < text.length; at += piece) cutter.push(text.slice(at, at + piece));
  return { headers, dives, unfinished: cutter.unfinished };
}

describe("DiveCutter", () => {
  const header = "<divelog program='x'><divesites><site name='a'/></divesites><dives>";
  const dives = [
    "<dive number='1'><divecomputer><sample time='1'/></divecomputer></dive >",
    "<DIVE note='a > b' />",
    "<dive\n number='3'><notes>&lt;dive&gt;</notes></dive>",
  ];
  const text = `${header}${dives[0]}\n<trip>${dives[1]}${dives[2]}</trip></dives></divelog>`;

  it.each([1, 2, 5, 7, 64, 1000])("cuts the same dives from pieces of %d characters", (piece) => {
    expect(cut(text, piece)).toEqual({ headers: [header], dives, unfinished: false });
  });

  it("says when the text ends inside a dive", () => {
    expect(cut(`${header}<dive number='1'><sample/>`, 3)).toMatchObject({ dives: [], unfinished: true });
    expect(cut(`${header}<dive number='1`, 3)).toMatchObject({ dives: [], unfinished: true });
  });
});
