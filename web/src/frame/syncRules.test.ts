// @vitest-environment node
// Which libraries sync with the cloud, and which round's library may replace the one shown.
import { describe, expect, it } from "vitest";
import { boundLibrary, localLibrary } from "../library/fixtures/library";
import type { Snapshot } from "../library/snapshot";
import { siteLibrary } from "../testing/syncCloud";
import { syncsWithCloud, takesRoundLibrary } from "./syncRules";
import type { AccountState } from "./navigation";

describe("syncsWithCloud", () => {
  it.each<[string, Snapshot, AccountState, boolean]>([
    ["a bound site logbook, signed in", siteLibrary(), "signed-in", true],
    ["a bound site logbook while the account is checked", siteLibrary(), "checking", false],
    ["a bound site logbook, signed out", siteLibrary(), "signed-out", false],
    ["a bound site logbook, the account unreadable", siteLibrary(), "unavailable", false],
    ["a library of this computer, signed in", localLibrary(), "signed-in", false],
    ["an account logbook, signed in", boundLibrary(), "signed-in", true],
    ["an account logbook, signed out", boundLibrary(), "signed-out", false],
  ])("%s", (_case, snapshot, account, syncs) => {
    expect(syncsWithCloud(snapshot, account)).toBe(syncs);
  });
});

describe("takesRoundLibrary", () => {
  const epoch = 2 ** 32;
  const at = (revision: number): Snapshot => ({ ...siteLibrary(), revision });
  it.each<[string, number, number, boolean]>([
    ["a newer library of the same activation", 3 * epoch + 4, 3 * epoch + 9, true],
    ["the library already shown", 3 * epoch + 4, 3 * epoch + 4, false],
    ["an older one, overtaken by a write", 3 * epoch + 9, 3 * epoch + 4, false],
    ["one of the logbook left meanwhile", 4 * epoch, 3 * epoch + 9, false],
  ])("%s", (_case, shown, round, takes) => {
    expect(takesRoundLibrary(at(shown), at(round))).toBe(takes);
  });
});
