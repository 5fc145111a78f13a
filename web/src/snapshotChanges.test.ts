// The wrapper's side of snapshot changes, over a bridge that names bases: a change becomes the whole snapshot
// before the caller sees it, with the unchanged records the very objects of the base, and a base stays held
// while a call that named it is under way.

import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBridge, loadWrapper, type FakeBridge } from "./testing/fakeBridge";
import { type BasedAnswer, changeSentence } from "./snapshotChanges";

type Answer = (args: Record<string, unknown>, base: string) => Promise<BasedAnswer>;

let bridge: FakeBridge & { bases: string[]; next: Answer[] };
beforeEach(() => {
  const fake = Object.assign(fakeBridge(), { bases: [] as string[], next: [] as Answer[] });
  fake.invokeWithBase = vi.fn((_name: string, args: Record<string, unknown>, base: string) => {
    fake.bases.push(base);
    const answer = fake.next.shift();
    if (!answer) throw new Error("no answer queued");
    return answer(args, base);
  });
  bridge = fake;
});

const whole = (token: string, records: unknown[], revision = 1): Answer =>
  async () => ({ value: { sync: { links: [] }, revision, records, gear: [] }, token, change: false });
const change = (token: string, records: unknown[], revision: number): Answer =>
  async () => ({ value: { sync: { links: [] }, revision, records, gear: [] }, token, change: true });

describe("a snapshot that comes as a change", () => {
  it("is rebuilt from the base the call named, keeping the unchanged records and the key order", async () => {
    const { invoke } = await loadWrapper(bridge, true);
    bridge.next.push(whole("t1", [{ id: "a" }, { id: "b" }, { id: "c" }]));
    const first = (await invoke("load_library")) as { records: object[] };
    bridge.next.push(change("t2", [0, { id: "b", v: 2 }, { id: "bb" }, 2], 2));
    const second = (await invoke("save_gear", { revision: 1, item: {} })) as { records: object[] };

    expect(bridge.bases).toEqual(["", "t1"]);
    expect(second).toEqual({ sync: { links: [] }, revision: 2, records: [{ id: "a" }, { id: "b", v: 2 }, { id: "bb" }, { id: "c" }], gear: [] });
    expect(Object.keys(second)).toEqual(["sync", "revision", "records", "gear"]);
    expect(second.records[0]).toBe(first.records[0]);
    expect(second.records[3]).toBe(first.records[2]);

    // A caller's own edit of its list moves nothing the next change names.
    first.records.reverse();
    second.records.reverse();
    bridge.next.push(change("t3", [3, 1], 3));
    const third = (await invoke("load_library")) as { records: object[] };
    expect(third.records).toEqual([{ id: "c" }, { id: "b", v: 2 }]);
    expect(bridge.bases[2]).toBe("t2");
  });

  it("refuses a change that names no record of its base, and keeps the base it had", async () => {
    const { invoke } = await loadWrapper(bridge, true);
    bridge.next.push(whole("t1", [{ id: "a" }]));
    await invoke("load_library");
    for (const records of [[1], [-1], [0.5], "all"]) {
      bridge.next.push(change("bad", records as unknown[], 2));
      await expect(invoke("load_library")).rejects.toBe(changeSentence);
    }
    bridge.next.push(change("t2", [0], 2));
    await expect(invoke("load_library")).resolves.toMatchObject({ records: [{ id: "a" }] });
    expect(bridge.bases).toEqual(["", "t1", "t1", "t1", "t1", "t1"]);
  });

  it("keeps a base while a call that named it is under way, though a newer snapshot came meanwhile", async () => {
    const { invoke } = await loadWrapper(bridge, true);
    bridge.next.push(whole("t1", [{ id: "a" }]));
    await invoke("load_library");
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    bridge.next.push(async () => {
      await held;
      return { value: { records: [0, { id: "z" }] }, token: "t3", change: true };
    });
    bridge.next.push(whole("t2", [{ id: "fresh" }]));
    const slow = invoke("load_library");
    await expect(invoke("load_library")).resolves.toEqual({ sync: { links: [] }, revision: 1, records: [{ id: "fresh" }], gear: [] });
    release();
    await expect(slow).resolves.toEqual({ records: [{ id: "a" }, { id: "z" }] });
    expect(bridge.bases).toEqual(["", "t1", "t1"]);
  });

  it("passes other answers and failures through and leaves the base as it was", async () => {
    const { invoke } = await loadWrapper(bridge, true);
    bridge.next.push(whole("t1", [{ id: "a" }]));
    await invoke("load_library");
    bridge.next.push(async () => ({ value: [{ model: "x" }], token: null, change: false }));
    await expect(invoke("computer_models")).resolves.toEqual([{ model: "x" }]);
    const sentence = "The library changed in another window. Reload before saving; your current text has been kept.";
    bridge.next.push(() => Promise.reject(sentence));
    await expect(invoke("save_gear", { revision: 0, item: {} })).rejects.toBe(sentence);
    bridge.next.push(change("t2", [0], 2));
    await expect(invoke("load_library")).resolves.toMatchObject({ records: [{ id: "a" }] });
    expect(bridge.bases).toEqual(["", "t1", "t1", "t1"]);
  });
});
