// The cross-check with the native side: a snapshot that quorvel-probe wrote after committing one valid
// record passes validateSnapshot with that record as sent, and the same snapshot at revision 2^53 is
// refused. Runs only when QUORVEL_SNAPSHOT names the file (tests/native_snapshot_check.sh sets it).

import { describe, expect, it, vi } from "vitest";
import { sentenceOf } from "../testing/sentence";
import { libraryFormatSentence, validateSnapshot } from "./snapshot";

declare const process: { env: Record<string, string | undefined> };
const snapshotFile = process.env.QUORVEL_SNAPSHOT;
const recordFile = process.env.QUORVEL_SNAPSHOT_RECORD;

async function readText(path: string): Promise<string> {
  const fs = await vi.importActual<{ readFileSync(path: string, encoding: "utf8"): string }>("node:fs");
  return fs.readFileSync(path, "utf8");
}

const readJson = async (path: string): Promise<unknown> => JSON.parse(await readText(path));

describe.skipIf(snapshotFile === undefined)("a snapshot written by the native side", () => {
  it("passes validateSnapshot and holds the committed record as it was sent", async () => {
    const snapshot = validateSnapshot(await readJson(snapshotFile!));
    expect(snapshot.records).toHaveLength(1);
    if (recordFile !== undefined) expect(snapshot.records[0]).toEqual(await readJson(recordFile));
  });

  it("is refused with the library-format sentence at revision 2^53", async () => {
    // The number is put in the text, as the native side would write it, so JSON.parse reads it as sent.
    const text = (await readText(snapshotFile!)).replace(/"revision":\d+,"records"/, '"revision":9007199254740992,"records"');
    expect(text).toContain('"revision":9007199254740992,"records"');
    expect(sentenceOf(() => validateSnapshot(JSON.parse(text)))).toBe(libraryFormatSentence);
  });
});
