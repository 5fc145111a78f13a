// The stored account logbook list: per user, read back as written, and an empty list whenever what is
// stored cannot be read; and the reading of the cloud's logbook list.

import { describe, expect, it } from "vitest";
import { listedLogbooks, storeAccountLogbooks, storedAccountLogbooks } from "./storedAccountLogbooks";

function memoryStorage(): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (index) => [...items.keys()][index] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => void items.set(key, String(value)),
  };
}

const reef = { id: "l1", name: "Reef", legacySiteId: null };
const old = { id: "l2", name: "Old site log", legacySiteId: "s-home" };

describe("storedAccountLogbooks", () => {
  it("keeps one list per user, with only the three members of an entry", () => {
    const storage = memoryStorage();
    storeAccountLogbooks("u1", [{ ...reef, revision: "r" } as typeof reef, old], () => storage);
    storeAccountLogbooks("u2", [old], () => storage);
    expect(storedAccountLogbooks("u1", () => storage)).toEqual([reef, old]);
    expect(storedAccountLogbooks("u2", () => storage)).toEqual([old]);
    expect(storedAccountLogbooks("u3", () => storage)).toEqual([]);
  });

  it.each([
    ["not JSON", "{"],
    ["not a list", JSON.stringify({ logbooks: [reef] })],
    ["an entry without a name", JSON.stringify([reef, { id: "l3", legacySiteId: null }])],
    ["an id that is not text", JSON.stringify([{ ...reef, id: 7 }])],
    ["a legacy site id that is not text", JSON.stringify([{ ...reef, legacySiteId: 4 }])],
    ["a legacy site id left out", JSON.stringify([{ id: "l1", name: "Reef" }])],
    ["an entry that is not an object", JSON.stringify([reef, null])],
  ])("reads %s as an empty list", (_what, text) => {
    const storage = memoryStorage();
    storeAccountLogbooks("u1", [reef], () => storage);
    storage.setItem(storage.key(0)!, text); // the one key the list was stored under
    expect(storedAccountLogbooks("u1", () => storage)).toEqual([]);
  });

  it("reads an empty list and writes nothing when the storage cannot be reached", () => {
    const broken = () => {
      throw new Error("denied");
    };
    expect(storedAccountLogbooks("u1", broken)).toEqual([]);
    expect(() => storeAccountLogbooks("u1", [reef], broken)).not.toThrow();
  });
});

describe("listedLogbooks", () => {
  it("keeps the entries it can show, in order, with their origin and revision", () => {
    const answer = {
      logbooks: [
        { id: "l1", name: "Reef", origin: "account", revision: "r1", isDefault: true },
        { id: "l2", name: 5, origin: "account" },
        { name: "No id" },
        { id: "l3", name: "Old site log", origin: "legacy-site", legacySiteId: "s-home", revision: 9 },
      ],
    };
    expect(listedLogbooks(answer)).toEqual([
      { id: "l1", name: "Reef", legacySiteId: null, origin: "account", revision: "r1" },
      { id: "l3", name: "Old site log", legacySiteId: "s-home", origin: "legacy-site", revision: null },
    ]);
  });

  it.each([[null], [{}], [{ logbooks: {} }], [[]]])("reads %j as no logbooks", (answer) => {
    expect(listedLogbooks(answer)).toEqual([]);
  });
});
